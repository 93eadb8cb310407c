/*
 * Sets the proxy environment variables through the sandbox, which restores them itself, so Saved
 * and Added hold nothing. An empty setting unsets its variable. Direct hosts are joined by commas,
 * {"a", "b"} giving "a,b", into both spellings of no_proxy. The single-URL form uses the one URL
 * for both schemes and leaves no_proxy unset.
 */
#include "support/system_proxy.h"

#include "support/local_server.h"

namespace brelvix::testing {

// The sandbox keeps the environment as it was; nothing else to put back.
struct SystemProxy::Saved {};
struct TrustedTestCa::Added {};

SystemProxy::SystemProxy(Sandbox& sandbox, const std::string& proxy_url)
    : SystemProxy(sandbox, Settings{proxy_url, proxy_url, {}}) {}

SystemProxy::SystemProxy(Sandbox& sandbox, const Settings& settings) {
  auto set = [&](const char* name, const std::string& value) {
    sandbox.set_env(name, value.empty() ? nullptr : value.c_str());
  };
  set("http_proxy", settings.http);
  set("https_proxy", settings.https);
  std::string direct;
  for (const std::string& host : settings.direct_hosts) {
    direct += (direct.empty() ? "" : ",") + host;
  }
  set("no_proxy", direct);
  set("NO_PROXY", direct);
}

SystemProxy::~SystemProxy() = default;

TrustedTestCa::TrustedTestCa(Sandbox& sandbox) {
  sandbox.set_env("SSL_CERT_FILE", test_certificates().ca_file.c_str());
}

TrustedTestCa::~TrustedTestCa() = default;

}  // namespace brelvix::testing
