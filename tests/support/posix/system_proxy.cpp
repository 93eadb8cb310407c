#include "support/system_proxy.h"

#include "support/local_server.h"

namespace brelvix::testing {

// The sandbox keeps the environment as it was; nothing else to put back.
struct SystemProxy::Saved {};
struct TrustedTestCa::Added {};

SystemProxy::SystemProxy(Sandbox& sandbox, const std::string& proxy_url) {
  sandbox.set_env("http_proxy", proxy_url.c_str());
  sandbox.set_env("https_proxy", proxy_url.c_str());
  sandbox.set_env("no_proxy", nullptr);
  sandbox.set_env("NO_PROXY", nullptr);
}

SystemProxy::~SystemProxy() = default;

TrustedTestCa::TrustedTestCa(Sandbox& sandbox) {
  sandbox.set_env("SSL_CERT_FILE", test_certificates().ca_file.c_str());
}

TrustedTestCa::~TrustedTestCa() = default;

}  // namespace brelvix::testing
