// The current user's proxy settings, as Internet Options keep them.

#include "platform/proxy.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/proxy_rules.h"
#include "support/local_server.h"
#include "support/win32/internet_settings.h"

namespace brelvix::platform {
namespace {

TEST(Win32ProxyRules, PickTheSchemesProxyUnlessTheHostGoesDirect) {
  struct Case {
    const char* proxy;
    const char* bypass;
    const char* url;
    const char* expected;
  } table[] = {
      {"proxy.corp:8080", "", "https://brelvix.example/api", "http://proxy.corp:8080"},
      {"proxy.corp:8080", "", "http://brelvix.example/", "http://proxy.corp:8080"},
      {"http=h1:80;https=h2:443", "", "https://a.example/", "http://h2:443"},
      {"http=h1:80;https=h2:443", "", "http://a.example/", "http://h1:80"},
      {"HTTPS=h2:443 ftp=f:21", "", "https://a.example/", "http://h2:443"},
      {"http=h1:80", "", "https://a.example/", ""},
      {"ftp=f:21;socks=s:1080", "", "https://a.example/", "socks4://s:1080"},
      {"https=https://h2:443", "", "https://a.example/", "https://h2:443"},
      {"p:1", "*.corp.example;<local>", "https://api.corp.example/", ""},
      {"p:1", "*.corp.example;<local>", "https://intranet/x", ""},
      {"p:1", "*.corp.example;<local>", "https://brelvix.example/", "http://p:1"},
      {"p:1", "10.*", "http://10.1.2.3:8080/", ""},
      {"p:1", "BRELVIX.example", "https://brelvix.EXAMPLE/", ""},
      {"p:1", "brelvix.example:8443", "https://brelvix.example:8443/", ""},
      {"p:1", "https://brelvix.example", "http://brelvix.example/", "http://p:1"},
      {"p:1", "", "https://user@127.0.0.1:9/", ""},
      {"p:1", "", "http://localhost:9/", ""},
      {"p:1", "", "http://[::1]:9/", ""},
      {"p:1", "<-loopback>", "http://127.0.0.1:9/", "http://p:1"},
  };
  // The streamed row names the failing case, since the table gives no other label.
  for (const Case& c : table) {
    EXPECT_EQ(win32::proxy_from_settings(c.proxy, c.bypass, c.url), c.expected)
        << c.proxy << " | " << c.bypass << " | " << c.url;
  }
}

// Blanks count as separators just as ';' does, and an empty answer means direct.
TEST(Win32ProxyRules, AScriptsAnswerNamesItsFirstProxy) {
  const std::pair<const char*, const char*> table[] = {
      {"script.proxy:8080", "http://script.proxy:8080"},
      {"a:1;b:2", "http://a:1"},
      {" a:1 b:2", "http://a:1"},
      {"", ""},
  };
  for (const auto& [answer, expected] : table) {
    EXPECT_EQ(win32::first_script_proxy(answer), expected) << answer;
  }
}

class Win32SystemProxy : public ::testing::Test {
 protected:
  // ASSERT_TRUE inside a helper ends only this call, so a test calling set goes on after a failed
  // write.
  void set(const std::vector<BYTE>& blob) { ASSERT_TRUE(settings_.set(blob)); }
  testing::win32::ConnectionSettings settings_;
};

TEST_F(Win32SystemProxy, TheUsersManualProxyAndItsExceptions) {
  set(testing::win32::connection_settings(
      testing::win32::kDirectConnection | testing::win32::kManualProxy,
      "http=web.proxy:3128;https=secure.proxy:3129", "*.corp.example;<local>"));
  // The path and query are cut off before the host is matched.
  EXPECT_EQ(proxy_for_url("https://brelvix.example/api/v2/config/?key=x"),
            "http://secure.proxy:3129");
  EXPECT_EQ(proxy_for_url("http://download.brelvix.example/p.zxp"), "http://web.proxy:3128");
  EXPECT_EQ(proxy_for_url("https://files.corp.example/p.zxp"), "");
  EXPECT_EQ(proxy_for_url("https://127.0.0.1:8443/"), "");
}

// A configuration script the user names decides before the manual proxy;
// when the script cannot be had, the manual proxy stands.
TEST_F(Win32SystemProxy, AConfigurationScriptDecidesBeforeTheManualProxy) {
  testing::LocalServer scripts;
  scripts.server().Get("/proxy.pac", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "function FindProxyForURL(url, host) {\n"
        "  if (shExpMatch(host, \"*.corp.example\")) return \"DIRECT\";\n"
        "  return \"PROXY script.proxy:8080; DIRECT\";\n"
        "}\n",
        "application/x-ns-proxy-autoconfig");
  });
  // The server must be running before proxy_for_url is called, since script_proxy fetches the
  // script from it.
  scripts.start();
  namespace is = testing::win32;
  // The manual proxy is set beside the script so the fallback has something to fall back to.
  const std::uint32_t flags = is::kDirectConnection | is::kManualProxy | is::kConfigurationScript;
  set(is::connection_settings(flags, "manual.proxy:3128", "", scripts.base_url() + "/proxy.pac"));
  EXPECT_EQ(proxy_for_url("https://brelvix.example/api/v2/config/?key=x"),
            "http://script.proxy:8080");
  // The script's DIRECT becomes the empty text, which proxy_for_url returns at once without
  // reading the manual proxy.
  EXPECT_EQ(proxy_for_url("https://files.corp.example/p.zxp"), "");

  set(is::connection_settings(flags, "manual.proxy:3128", "", scripts.base_url() + "/gone.pac"));
  EXPECT_EQ(proxy_for_url("https://brelvix.example/"), "http://manual.proxy:3128");
}

// With no manual proxy and no script, proxy_for_url gives nullopt rather than the empty text that
// stands for direct.
TEST_F(Win32SystemProxy, NoManualProxyLeavesTheClientsDefaults) {
  set(testing::win32::connection_settings(testing::win32::kDirectConnection, "", ""));
  EXPECT_EQ(proxy_for_url("https://brelvix.example/"), std::nullopt);
}

}  // namespace
}  // namespace brelvix::platform
