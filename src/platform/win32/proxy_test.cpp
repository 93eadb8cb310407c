// The current user's proxy settings, as Internet Options keep them.

#include "platform/proxy.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/proxy_rules.h"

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
  for (const Case& c : table) {
    EXPECT_EQ(win32::proxy_from_settings(c.proxy, c.bypass, c.url), c.expected)
        << c.proxy << " | " << c.bypass << " | " << c.url;
  }
}

// Internet Options keep the manual proxy in one binary value: a version, a
// change counter, the flags, then the proxy and bypass texts with their
// lengths, and the configuration script's address.
std::vector<BYTE> connection_settings(std::uint32_t flags, std::string_view proxy,
                                      std::string_view bypass) {
  std::vector<BYTE> blob;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  auto put_text = [&](std::string_view text) {
    put32(static_cast<std::uint32_t>(text.size()));
    blob.insert(blob.end(), text.begin(), text.end());
  };
  put32(0x46);
  put32(1);
  put32(flags);
  put_text(proxy);
  put_text(bypass);
  put_text("");
  blob.resize(blob.size() + 32, 0);
  return blob;
}

class Win32SystemProxy : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
    DWORD size = 0;
    if (RegQueryValueExW(key_, L"DefaultConnectionSettings", nullptr, nullptr, nullptr, &size) ==
        ERROR_SUCCESS) {
      saved_.emplace(size);
      RegQueryValueExW(key_, L"DefaultConnectionSettings", nullptr, nullptr, saved_->data(), &size);
    }
  }
  void TearDown() override {
    if (saved_) {
      set(*saved_);
    } else {
      RegDeleteValueW(key_, L"DefaultConnectionSettings");
    }
    RegCloseKey(key_);
  }
  void set(const std::vector<BYTE>& blob) {
    ASSERT_EQ(RegSetValueExW(key_, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(),
                             static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
  }
  HKEY key_ = nullptr;
  std::optional<std::vector<BYTE>> saved_;
};

TEST_F(Win32SystemProxy, TheUsersManualProxyAndItsExceptions) {
  set(connection_settings(1 | 2, "http=web.proxy:3128;https=secure.proxy:3129",
                          "*.corp.example;<local>"));
  EXPECT_EQ(proxy_for_url("https://brelvix.example/api/v2/config/?key=x"),
            "http://secure.proxy:3129");
  EXPECT_EQ(proxy_for_url("http://download.brelvix.example/p.zxp"), "http://web.proxy:3128");
  EXPECT_EQ(proxy_for_url("https://files.corp.example/p.zxp"), "");
  EXPECT_EQ(proxy_for_url("https://127.0.0.1:8443/"), "");
}

TEST_F(Win32SystemProxy, NoManualProxyLeavesTheClientsDefaults) {
  set(connection_settings(1, "", ""));
  EXPECT_EQ(proxy_for_url("https://brelvix.example/"), std::nullopt);
}

}  // namespace
}  // namespace brelvix::platform
