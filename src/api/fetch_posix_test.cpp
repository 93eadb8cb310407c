#include "api/fetch.h"

#include <gtest/gtest.h>

#include "support/config_service.h"
#include "support/connect_proxy.h"
#include "support/log_capture.h"
#include "support/sandbox.h"

// The proxy is taken from the environment here; Windows takes the user's
// Internet settings instead.
namespace brelvix::api {
namespace {

using testing::ConfigService;
using testing::LocalServer;
using testing::LogCapture;

constexpr const char* kTarget = "qbauzlc_jqecrj_installer::api";

// A user behind a company proxy: the service is reached through a tunnel,
// and a proxy that will not make one is a failure to send, not a status.
TEST(FetchPluginData, ThroughAnHttpsProxy) {
  ConfigService service(LocalServer::Scheme::Https);
  service.answer(200,
                 R"({"code":200,"data":{"version":"2.0.0","zxp":"https://x/p.zxp"},"msg":""})");
  testing::Sandbox sandbox;
  sandbox.set_env("no_proxy", nullptr);
  sandbox.set_env("NO_PROXY", nullptr);
  sandbox.set_env("SSL_CERT_FILE", testing::test_certificates().ca_file.c_str());
  LogCapture log;

  testing::ConnectProxy proxy;
  sandbox.set_env("https_proxy", proxy.url().c_str());
  auto data = fetch_plugin_data(service.base_url());
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->version, "2.0.0");
  EXPECT_EQ(proxy.tunnels(), 1);

  testing::ConnectProxy refusing(403);
  sandbox.set_env("https_proxy", refusing.url().c_str());
  auto refused = fetch_plugin_data(service.base_url());
  std::string expected = "Failed to fetch plugin version: error sending request for url (" +
                         service.base_url() + "/api/v2/config/?key=qbauzlc_jqecrj)";
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), expected);
  EXPECT_EQ(refusing.targets().size(), 1u);
  EXPECT_TRUE(log.has("ERROR", kTarget, expected));
  // The fixed text names no cause; the HTTP client's own record does.
  std::vector<std::string> http = log.records_of("brelvix_http");
  ASSERT_EQ(http.size(), 1u);
  EXPECT_NE(http[0].find("CONNECT tunnel failed, response 403"), std::string::npos) << http[0];
}

}  // namespace
}  // namespace brelvix::api
