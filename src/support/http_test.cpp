#include "support/http.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/connect_proxy.h"
#include "support/local_server.h"
#include "support/sandbox.h"
#include "support/system_proxy.h"

namespace brelvix::http {
namespace {

using testing::LocalServer;

TEST(HttpStatusText, StandardPhraseOrUnknown) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

TEST(HttpGet, SendsNoUserAgentAndAcceptsAnything) {
  LocalServer local;
  std::string user_agent = "unset", accept;
  bool has_user_agent = true;
  local.server().Get("/h", [&](const httplib::Request& req, httplib::Response& res) {
    has_user_agent = req.has_header("User-Agent");
    accept = req.get_header_value("Accept");
    res.set_content("body bytes\0with nul", 19, "application/octet-stream");
  });
  local.start();
  auto response = get(local.base_url() + "/h");
  ASSERT_TRUE(response) << response.error().description();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, std::string("body bytes\0with nul", 19));
  EXPECT_FALSE(has_user_agent);
  EXPECT_EQ(accept, "*/*");
}

TEST(HttpGet, NonSuccessStatusIsAResponseWithoutBody) {
  LocalServer local;
  local.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  local.server().Get("/odd",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 599; });
  local.start();
  auto missing = get(local.base_url() + "/missing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "");
  auto odd = get(local.base_url() + "/odd");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->status, 599);
}

// /r/N redirects to /r/N-1 and /r/0 answers.
void serve_redirect_chain(LocalServer& local) {
  local.server().Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content("arrived", "text/plain");
    } else {
      res.set_redirect("/r/" + std::to_string(n - 1));
    }
  });
}

TEST(HttpGet, FollowsTenRedirectsButNotEleven) {
  LocalServer local;
  serve_redirect_chain(local);
  local.start();
  auto ten = get(local.base_url() + "/r/10");
  ASSERT_TRUE(ten) << ten.error().description();
  EXPECT_EQ(ten->body, "arrived");

  auto eleven = get(local.base_url() + "/r/11");
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, FailureKind::Redirect);
  // The request that got the eleventh redirect is the one that failed.
  EXPECT_EQ(eleven.error().description(),
            "error following redirect for url (" + local.base_url() + "/r/1)");
}

TEST(HttpGet, UnreachableHostNamesTheUrl) {
  testing::Sandbox sandbox;
  sandbox.set_env("no_proxy", "127.0.0.1");
  std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/a?b=c";
  auto response = get(url);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().description(), "error sending request for url (" + url + ")");
}

TEST(HttpGet, AddressesThatAreNotHttpUrlsAreBuilderErrors) {
  for (const char* url :
       {"", "not a url", "127.0.0.1/x", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://[::1"}) {
    auto response = get(url);
    ASSERT_FALSE(response) << url;
    EXPECT_EQ(response.error().description(), "builder error") << url;
  }
}

TEST(HttpGet, BodyCutShortIsADecodeFailure) {
  // A raw server that promises 100 bytes and sends 5.
  testing::Sandbox sandbox;
  sandbox.set_env("no_proxy", "127.0.0.1");
  testing::LoopbackListener raw = testing::listen_on_loopback(1);
  std::thread peer(
      [&raw] { raw.answer_one("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhello"); });
  auto response = get(raw.url());
  peer.join();
  raw.close();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().description(), "error decoding response body");
}

TEST(HttpGet, StalledRequestHoldsUpNoOtherRequest) {
  // A listener that never accepts: the connection completes in the kernel and
  // no answer ever comes.
  testing::LoopbackListener silent = testing::listen_on_loopback(4);
  std::string stalled_url = silent.url();

  LocalServer local;
  local.server().Get("/quick", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("quick", "text/plain");
  });
  local.start();

  auto stalled = std::async(std::launch::async, [&] { return get(stalled_url); });
  EXPECT_EQ(stalled.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  auto quick = get(local.base_url() + "/quick");
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->body, "quick");
  EXPECT_EQ(stalled.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  // Closing the listener resets the waiting connection, which ends the call.
  silent.close();
  auto ended = stalled.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind, FailureKind::Send);
}

// A user behind an HTTPS proxy: every https request goes through the proxy,
// loopback included, and the test CA is trusted.
struct BehindProxy {
  BehindProxy(testing::Sandbox& sandbox, const testing::ConnectProxy& proxy)
      : system_proxy(sandbox, proxy.url()), trusted(sandbox) {}
  testing::SystemProxy system_proxy;
  testing::TrustedTestCa trusted;
};

TEST(HttpGet, ThroughAnHttpsProxyTheProxysOwnReplyIsNotTheResponse) {
  LocalServer local(LocalServer::Scheme::Https);
  local.server().Get("/s", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("through the tunnel", "text/plain");
  });
  local.server().Get("/missing",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  local.start();
  testing::Sandbox sandbox;
  testing::ConnectProxy proxy;
  BehindProxy behind(sandbox, proxy);

  auto response = get(local.base_url() + "/s");
  ASSERT_TRUE(response) << response.error().description();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "through the tunnel");
  // The server's own status, not the proxy's, also when it is a failure.
  auto missing = get(local.base_url() + "/missing");
  ASSERT_TRUE(missing) << missing.error().description();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(proxy.tunnels(), 2);
  EXPECT_EQ(proxy.targets(),
            std::vector<std::string>(2, "127.0.0.1:" + std::to_string(local.port())));
}

TEST(HttpGet, AProxyThatRefusesTheTunnelIsASendFailure) {
  LocalServer local(LocalServer::Scheme::Https);
  bool reached = false;
  local.server().Get("/s", [&](const httplib::Request&, httplib::Response&) { reached = true; });
  local.start();
  testing::Sandbox sandbox;
  testing::ConnectProxy proxy(403);
  BehindProxy behind(sandbox, proxy);

  std::string url = local.base_url() + "/s";
  auto response = get(url);
  ASSERT_FALSE(response) << "status " << response->status;
  EXPECT_EQ(response.error().kind, FailureKind::Send);
  EXPECT_EQ(response.error().description(), "error sending request for url (" + url + ")");
  EXPECT_EQ(proxy.targets().size(), 1u);
  EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace brelvix::http
