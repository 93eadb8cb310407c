#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace brelvix::testing {

// The current user's proxy, set the way the system keeps it, for as long as
// the object lives: every request goes through `proxy_url`
// ("http://127.0.0.1:PORT"), loopback included. Here the environment's
// http_proxy and https_proxy, no_proxy cleared (the sandbox puts them back);
// for Windows, the manual proxy of Internet Options, the registry value that
// WinHTTP reads, with loopback not bypassed.
//
// With Settings, a proxy per scheme and hosts that go direct: here
// http_proxy, https_proxy and no_proxy; for Windows, a list such as
// "http=127.0.0.1:1;https=127.0.0.1:2" with the bypass list
// "<-loopback>;localhost".
class SystemProxy {
 public:
  struct Settings {
    std::string http;   // the proxy of http URLs ("http://127.0.0.1:PORT"), or none
    std::string https;  // the proxy of https URLs, or none
    std::vector<std::string> direct_hosts;  // host names that go past both
  };
  SystemProxy(Sandbox& sandbox, const std::string& proxy_url);
  SystemProxy(Sandbox& sandbox, const Settings& settings);
  ~SystemProxy();
  SystemProxy(const SystemProxy&) = delete;
  SystemProxy& operator=(const SystemProxy&) = delete;

  struct Saved;

 private:
  std::unique_ptr<Saved> saved_;
};

// HTTPS requests trust the test CA of test_certificates() for as long as the
// object lives: here through SSL_CERT_FILE (the sandbox puts it back); for
// Windows, the CA is added to the current user's trusted roots and taken out
// again.
class TrustedTestCa {
 public:
  explicit TrustedTestCa(Sandbox& sandbox);
  ~TrustedTestCa();
  TrustedTestCa(const TrustedTestCa&) = delete;
  TrustedTestCa& operator=(const TrustedTestCa&) = delete;

  struct Added;

 private:
  std::unique_ptr<Added> added_;
};

}  // namespace brelvix::testing
