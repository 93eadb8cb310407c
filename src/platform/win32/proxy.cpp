#include "platform/proxy.h"

#include <windows.h>
#include <winhttp.h>

#include "platform/win32/common.h"
#include "platform/win32/proxy_rules.h"

namespace brelvix::platform {

namespace {

std::string take(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = win32::from_wide(text);
  GlobalFree(text);
  return out;
}

// What the configuration script at `script_url` answers for `url`: the
// proxy, the empty text for a direct connection, or nothing when the script
// cannot be had or run.
std::optional<std::string> script_proxy(const std::string& script_url, std::string_view url) {
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return std::nullopt;
  std::wstring script = win32::to_wide(script_url);
  std::wstring target = win32::to_wide(url);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = script.c_str();
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  std::optional<std::string> proxy;
  if (WinHttpGetProxyForUrl(session, target.c_str(), &options, &info)) {
    std::string named = take(info.lpszProxy);
    take(info.lpszProxyBypass);
    proxy = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? win32::first_script_proxy(named)
                                                                 : std::string();
  }
  WinHttpCloseHandle(session);
  return proxy;
}

}  // namespace

// The user's proxy from Internet Options: the configuration script's answer
// when the user names a script, else (or when the script cannot be had, as
// Windows' own HTTP stacks do) the manual proxy. Detecting a script on the
// network (WPAD) is left to the defaults: it would add a discovery round to
// every request where the network offers none.
std::optional<std::string> proxy_for_url(std::string_view url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  std::string script_url = take(config.lpszAutoConfigUrl);
  std::string proxy = take(config.lpszProxy);
  std::string bypass = take(config.lpszProxyBypass);
  if (!script_url.empty()) {
    if (std::optional<std::string> answer = script_proxy(script_url, url)) return answer;
  }
  if (proxy.empty()) return std::nullopt;
  return win32::proxy_from_settings(proxy, bypass, url);
}

}  // namespace brelvix::platform
