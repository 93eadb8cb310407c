#pragma once

#include <memory>
#include <string>

#include "support/sandbox.h"

namespace brelvix::testing {

// The current user's proxy, set the way the system keeps it, for as long as
// the object lives: every request goes through `proxy_url`
// ("http://127.0.0.1:PORT"), loopback included. Here the environment's
// http_proxy and https_proxy, no_proxy cleared (the sandbox puts them back);
// for Windows, the manual proxy of Internet Options, the registry value that
// WinHTTP reads, with loopback not bypassed.
class SystemProxy {
 public:
  SystemProxy(Sandbox& sandbox, const std::string& proxy_url);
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
