// HTTPS with OpenSSL's verification: a certificate that no trusted CA signed
// is refused. (Schannel under Wine accepts any certificate.)

#include "support/http.h"

#include <gtest/gtest.h>

#include "support/local_server.h"
#include "support/sandbox.h"
#include "support/system_proxy.h"

namespace brelvix::http {
namespace {

using testing::LocalServer;

TEST(HttpGet, HttpsWithTheSystemsTrustAndWithATrustedTestCa) {
  LocalServer local(LocalServer::Scheme::Https);
  local.server().Get("/s", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  local.start();
  std::string url = local.base_url() + "/s";

  testing::Sandbox sandbox;
  sandbox.set_env("SSL_CERT_FILE", nullptr);
  auto untrusted = get(url);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().description(), "error sending request for url (" + url + ")");

  testing::TrustedTestCa trust(sandbox);
  auto trusted = get(url);
  ASSERT_TRUE(trusted) << trusted.error().description();
  EXPECT_EQ(trusted->body, "secure");
}

}  // namespace
}  // namespace brelvix::http
