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

}  // namespace

// The user's manual proxy from Internet Options. Automatic configuration
// (WPAD, PAC scripts) is left to the defaults: it needs a script engine.
std::optional<std::string> proxy_for_url(std::string_view url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  take(config.lpszAutoConfigUrl);
  std::string proxy = take(config.lpszProxy);
  std::string bypass = take(config.lpszProxyBypass);
  if (proxy.empty()) return std::nullopt;
  return win32::proxy_from_settings(proxy, bypass, url);
}

}  // namespace brelvix::platform
