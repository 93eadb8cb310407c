/*
 * Tests fetch_plugin_data against a local config service, covering a well-formed reply and a table
 * of reply forms that each give a version or an exact error text. It also covers transport cases:
 * a closed port, a redirect chain, HTTPS with a test CA, a body cut short and deep nesting. Each
 * check compares the returned text with the info and error lines logged under the API target.
 */
#include "api/fetch.h"

#include <gtest/gtest.h>

#include "support/config_service.h"
#include "support/local_server.h"
#include "support/log_capture.h"
#include "support/sandbox.h"

namespace brelvix::api {
namespace {

using testing::ConfigService;
using testing::LocalServer;
using testing::LogCapture;

constexpr const char* kTarget = "qbauzlc_jqecrj_installer::api";
// The text every parse failure gives: the fixed prefix followed by the HTTP client's
// decode-failure description.
constexpr const char* kDecode =
    "Failed to parse plugin version response: error decoding response body";

TEST(FetchPluginData, ReadsTheReplyAndLogsTheVersion) {
  ConfigService service;
  service.answer(200,
                 R"({"code":200,"data":{"version":"1.2.3","zxp":"https://h/p.zxp"},"msg":"ok"})");
  testing::Sandbox sandbox;  // keeps the log inside the test
  LogCapture log;
  auto data = fetch_plugin_data(service.base_url());
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->version, "1.2.3");
  EXPECT_EQ(data->zxp, "https://h/p.zxp");
  // Checks that the request carried the key from kConfigPath and that exactly one request was
  // made.
  EXPECT_EQ(service.query_key(), "qbauzlc_jqecrj");
  EXPECT_EQ(service.query_count(), 1u);
  // Exactly two info lines are expected: the start line and the version line with the download
  // URL.
  EXPECT_EQ(log.lines_of(kTarget),
            (std::vector<std::string>{
                "[INFO] Fetching latest plugin version from API",
                "[INFO] Latest plugin version: 1.2.3 (download: https://h/p.zxp)"}));
}

// One row of the reply table: the status and body the service answers with, and either the
// expected version or the expected error text.
struct ReplyCase {
  const char* label;
  int status;
  std::string body;
  // Either the version read, or the error text.
  std::string version;
  std::string error;
};

class FetchReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(FetchReplies, GiveTheirResultAndLogTheirError) {
  // Being static, one service is shared by all rows; each row sets its answer before fetching.
  static ConfigService service;
  const ReplyCase& c = GetParam();
  service.answer(c.status, c.body);
  testing::Sandbox sandbox;  // keeps the log inside the test
  LogCapture log;
  auto data = fetch_plugin_data(service.base_url());
  // An empty error means success; every successful row has zxp "u" except empty_texts, where both
  // texts are empty.
  if (c.error.empty()) {
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->version, c.version);
    EXPECT_EQ(data->zxp, c.version.empty() ? "" : "u");
  } else {
    ASSERT_FALSE(data) << data->version;
    EXPECT_EQ(data.error(), c.error);
    // On failure the log must hold the start line and exactly one error line carrying the same
    // text that was returned.
    EXPECT_EQ(log.lines_of(kTarget),
              (std::vector<std::string>{"[INFO] Fetching latest plugin version from API",
                                        "[ERROR] " + c.error}));
  }
}

// Rows run from accepted forms, through service error codes and bodies that must fail to parse, to
// HTTP statuses; each row's label names its generated test.
INSTANTIATE_TEST_SUITE_P(
    Forms, FetchReplies,
    ::testing::Values(
        ReplyCase{"keys_in_any_order", 200,
                  R"({"msg":"","data":{"zxp":"u","version":"2.0"},"code":200})", "2.0", ""},
        ReplyCase{
            "extra_keys_at_both_levels", 200,
            R"({"x":[1,{"y":null}],"code":200,"data":{"a":true,"version":"2.1","zxp":"u","b":{}},"msg":"","z":-1.5e3})",
            "2.1", ""},
        ReplyCase{"array_forms", 200, R"([200,["2.2","u"],"m"])", "2.2", ""},
        ReplyCase{"object_data_in_array", 200, R"([200,{"version":"2.3","zxp":"u"},"m"])", "2.3",
                  ""},
        ReplyCase{"surrounding_white_space", 200, " \t\r\n[200,[\"2.4\",\"u\"],\"\"]\n\t ", "2.4",
                  ""},
        ReplyCase{"escapes_decoded", 200, R"([200,["\u0032.\u0035","\u0075"],""])", "2.5", ""},
        ReplyCase{"empty_texts", 200, R"({"code":200,"data":{"version":"","zxp":""},"msg":""})", "",
                  ""},
        ReplyCase{"code_404_with_msg", 200,
                  R"({"code":404,"data":{"version":"1","zxp":"u"},"msg":"no such key"})", "",
                  "API returned error code 404: no such key"},
        ReplyCase{"negative_code", 200, R"([-7,["1","u"],"bad \"thing\""])", "",
                  "API returned error code -7: bad \"thing\""},
        ReplyCase{"smallest_code", 200, R"([-2147483648,["1","u"],"m"])", "",
                  "API returned error code -2147483648: m"},
        ReplyCase{"data_null", 200, R"({"code":200,"data":null,"msg":""})", "", kDecode},
        ReplyCase{"data_null_code_500", 200, R"({"code":500,"data":null,"msg":"down"})", "",
                  kDecode},
        ReplyCase{"data_missing", 200, R"({"code":200,"msg":""})", "", kDecode},
        ReplyCase{"code_as_string", 200,
                  R"({"code":"200","data":{"version":"1","zxp":"u"},"msg":""})", "", kDecode},
        ReplyCase{"code_with_fraction", 200,
                  R"({"code":200.0,"data":{"version":"1","zxp":"u"},"msg":""})", "", kDecode},
        ReplyCase{"code_with_exponent", 200,
                  R"({"code":2e2,"data":{"version":"1","zxp":"u"},"msg":""})", "", kDecode},
        ReplyCase{"code_out_of_range", 200, R"([2147483648,["1","u"],""])", "", kDecode},
        ReplyCase{"code_null", 200, R"([null,["1","u"],""])", "", kDecode},
        ReplyCase{"capital_key", 200, R"({"Code":200,"data":{"version":"1","zxp":"u"},"msg":""})",
                  "", kDecode},
        ReplyCase{"repeated_key", 200,
                  R"({"code":200,"code":200,"data":{"version":"1","zxp":"u"},"msg":""})", "",
                  kDecode},
        ReplyCase{"repeated_inner_key", 200,
                  R"({"code":200,"data":{"version":"1","version":"2","zxp":"u"},"msg":""})", "",
                  kDecode},
        ReplyCase{"second_value", 200, R"([200,["1","u"],""] [200,["1","u"],""])", "", kDecode},
        ReplyCase{"empty_body", 200, "", "", kDecode},
        ReplyCase{"nul_then_a_second_value", 200,
                  R"({"code":200,"data":{"version":"1","zxp":"u"},"msg":""})" +
                      std::string("\0{\"code\":500}", 13),
                  "", kDecode},
        ReplyCase{"byte_order_mark", 200, "\xEF\xBB\xBF[200,[\"1\",\"u\"],\"\"]", "", kDecode},
        ReplyCase{"short_array", 200, R"([200,["1","u"]])", "", kDecode},
        ReplyCase{"long_inner_array", 200, R"([200,["1","u","x"],""])", "", kDecode},
        ReplyCase{"msg_null", 200, R"([200,["1","u"],null])", "", kDecode},
        ReplyCase{"version_number", 200, R"([200,[1,"u"],""])", "", kDecode},
        ReplyCase{"invalid_utf8", 200, "[200,[\"\xFF\",\"u\"],\"\"]", "", kDecode},
        ReplyCase{"ill_formed_skipped_value", 200,
                  R"({"code":200,"x":[1,],"data":["1","u"],"msg":""})", "", kDecode},
        ReplyCase{"status_204_empty", 204, "", "", kDecode},
        ReplyCase{"status_404", 404, R"([200,["1","u"],""])", "",
                  "API returned status 404 Not Found"},
        ReplyCase{"status_503", 503, "", "", "API returned status 503 Service Unavailable"},
        ReplyCase{"status_599", 599, "", "", "API returned status 599 <unknown status code>"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.label); });

TEST(FetchPluginData, UnreachableHostGivesTheFullUrl) {
  // closed_port gives a port with nothing listening, so the connection is refused.
  std::string base = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  testing::Sandbox sandbox;  // keeps the log inside the test
  // no_proxy keeps a proxy set in the environment from catching the loopback address.
  sandbox.set_env("no_proxy", "127.0.0.1");
  LogCapture log;
  auto data = fetch_plugin_data(base);
  // The error names the full URL with its path and query, not just the base.
  std::string expected = "Failed to fetch plugin version: error sending request for url (" + base +
                         "/api/v2/config/?key=qbauzlc_jqecrj)";
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error(), expected);
  EXPECT_EQ(log.lines_of(kTarget).back(), "[ERROR] " + expected);
}

TEST(FetchPluginData, ElevenRedirectsFailToFollow) {
  LocalServer local;
  local.server().Get("/api/v2/config/", [](const httplib::Request&, httplib::Response& res) {
    // Starts a chain in which config leads to /hop/10 as the first redirect and /hop/1 to /hop/0
    // would be the eleventh; the error names /hop/1, the URL whose redirect is refused.
    res.set_redirect("/hop/10");
  });
  local.server().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // n counts down: /hop/n redirects to /hop/n-1, and /hop/0 redirects to /end.
    int n = std::stoi(req.matches[1]);
    res.set_redirect(n == 0 ? "/end" : "/hop/" + std::to_string(n - 1));
  });
  local.start();
  auto data = fetch_plugin_data(local.base_url());
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error(), "Failed to fetch plugin version: error following redirect for url (" +
                              local.base_url() + "/hop/1)");
}

TEST(FetchPluginData, OverHttpsWithATrustedTestCa) {
  testing::Sandbox sandbox;
  // Points the TLS stack at the test CA so that the local server's certificate is trusted.
  sandbox.set_env("SSL_CERT_FILE",
                  platform::path_to_text(testing::test_certificates().ca_file).c_str());
  ConfigService service(LocalServer::Scheme::Https);
  service.answer(200, R"([200,["9.9.9","https://x/y.zxp"],""])");
  // By name: Windows' TLS matches a server checked against a CA file by the
  // certificate's DNS names only.
  std::string url = service.base_url();
  url.replace(url.find("127.0.0.1"), 9, "localhost");
  auto data = fetch_plugin_data(url);
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->version, "9.9.9");
}

TEST(FetchPluginData, BodyCutShortIsAParseFailure) {
  LocalServer local;
  local.server().Get("/api/v2/config/", [](const httplib::Request&, httplib::Response& res) {
    // Announces 100 bytes but writes only 5 and then returns false to end the stream, so the
    // client gets a truncated body and reports a decode failure.
    res.set_content_provider(100, "application/json",
                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write("[200,", 5);
                               return false;
                             });
  });
  local.start();
  testing::Sandbox sandbox;  // keeps the log inside the test
  LogCapture log;
  auto data = fetch_plugin_data(local.base_url());
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error(), kDecode);
  EXPECT_EQ(log.lines_of(kTarget),
            (std::vector<std::string>{"[INFO] Fetching latest plugin version from API",
                                      std::string("[ERROR] ") + kDecode}));
}

TEST(FetchPluginData, DeepNestingIsRefusedNotACrash) {
  ConfigService service;
  // Wraps 100000 nested arrays in a key the reader would skip; the reply must be refused as
  // unparsable rather than crash.
  service.answer(200, "{\"code\":200,\"x\":" + std::string(100000, '[') + std::string(100000, ']') +
                          ",\"data\":[\"1\",\"u\"],\"msg\":\"\"}");
  auto data = fetch_plugin_data(service.base_url());
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error(), kDecode);
}

}  // namespace
}  // namespace brelvix::api
