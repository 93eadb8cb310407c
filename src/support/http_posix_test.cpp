// HTTPS with OpenSSL's verification: a certificate that no trusted CA signed
// is refused. (Schannel under Wine accepts any certificate.)

#include "support/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/local_server.h"
#include "support/process_limits.h"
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

// A body larger than the memory the process may still take is a body that
// could not be read, not a failed allocation that unwinds through libcurl.
// In a child process of its own, under a limit only a posix system lets a
// test set.
TEST(HttpGet, ABodyLargerThanTheMemoryLeftIsADecodeFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto fetch = [] {
    const std::string body(std::size_t{64} << 20, 'x');
    LocalServer local;
    local.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          body.size(), "application/octet-stream",
          [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body.data() + offset, std::min<std::size_t>(length, 1 << 16));
          });
    });
    local.server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("small", "text/plain");
    });
    local.start();
    // Answered only once the server's threads are all up; later threads (of
    // libcurl's name lookup) get stacks kept from before the shortage.
    if (!get(local.base_url() + "/small")) testing::end_child("the server did not answer");
    testing::keep_thread_stacks(4);
    const std::string url = local.base_url() + "/big";
    std::optional<std::string> problem;
    {
      // No block of 8 MiB, so the body cannot grow past it; 4 MiB of small
      // ones for libcurl and the server.
      testing::MemoryShortage shortage(std::size_t{8} << 20, std::size_t{4} << 20);
      if (shortage.failure()) testing::end_child(shortage.failure());
      auto response = get(url);
      if (response) {
        problem = "the request succeeded";
      } else if (response.error().description() != "error decoding response body") {
        problem = "the request failed with: " + response.error().description();
      }
    }
    testing::end_child(problem);
  };
  EXPECT_EXIT(fetch(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brelvix::http
