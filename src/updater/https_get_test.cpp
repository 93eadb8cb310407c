// The self-updater's HTTPS get: how it follows redirects, and which proxy
// each hop of a redirect goes through.

#include "updater/https_get.h"

#include <gtest/gtest.h>

#include <mutex>

#include <fmt/format.h>

#include "support/connect_proxy.h"
#include "support/local_server.h"
#include "support/sandbox.h"
#include "support/system_proxy.h"

namespace brelvix::updater {
namespace {

using brelvix::testing::LocalServer;

// A sandbox whose HTTPS trusts the test CA the way the system does.
struct TrustingSandbox {
  // Clears CURL_CA_BUNDLE so https_get falls back to the trust that TrustedTestCa installs, not to
  // a file the environment names.
  TrustingSandbox() { sandbox.set_env("CURL_CA_BUNDLE", nullptr); }
  brelvix::testing::Sandbox sandbox;
  // Declared after sandbox, so it is built after the sandbox it takes.
  brelvix::testing::TrustedTestCa trusted{sandbox};
};

// /hop/N redirects to /hop/N-1 (relative to it), /hop/0 to /end.
void serve_hops(LocalServer& server, std::vector<std::string>& seen, std::mutex& mutex) {
  // The server runs handlers on its own threads, so each request's path, Accept and User-Agent go
  // into `seen` under the mutex.
  server.server().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(req.path + " " + req.get_header_value("Accept") + " " +
                     req.get_header_value("User-Agent"));
    }
    int n = std::stoi(req.matches[1]);
    // Relative targets: from /hop/9, "8" resolves to /hop/8; from /hop/0, "../end" resolves to
    // /end.
    res.set_redirect(n == 0 ? "../end" : std::to_string(n - 1));
    // A redirect's body, which https_get must not keep.
    res.set_content("not this body", "text/plain");
  });
  server.server().Get("/end", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(req.path + " " + req.get_header_value("Accept") + " " +
                     req.get_header_value("User-Agent"));
    }
    res.set_content("arrived", "application/octet-stream");
  });
}

// Starting at /hop/9 makes ten redirects, /hop/9 down to /hop/0, then /end: eleven requests, all
// of which must carry the caller's Accept and User-Agent.
TEST(HttpsGet, FollowsTenRedirectsWithItsHeadersOnEveryHopButNotEleven) {
  TrustingSandbox trusting;
  LocalServer server(LocalServer::Scheme::Https);
  std::vector<std::string> seen;
  std::mutex mutex;
  serve_hops(server, seen, mutex);
  server.start();

  std::vector<std::optional<std::uint64_t>> starts;
  auto ten = https_get({server.base_url() + "/hop/9", "application/json", "brelvix-updater/1"},
                       [&](std::optional<std::uint64_t> length) { starts.push_back(length); });
  ASSERT_TRUE(ten.has_value()) << ten.error();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "arrived");
  // The final answer's length, announced once; the redirects' bodies are not the payload.
  EXPECT_EQ(starts, (std::vector<std::optional<std::uint64_t>>{7}));
  ASSERT_EQ(seen.size(), 11u);
  for (const std::string& request : seen) {
    EXPECT_TRUE(request.ends_with(" application/json brelvix-updater/1")) << request;
  }
  EXPECT_EQ(seen.back(), "/end application/json brelvix-updater/1");

  // /hop/10 adds an eleventh redirect, one past the limit, and fails with libcurl's text.
  std::string url = server.base_url() + "/hop/10";
  auto eleven = https_get({url, "application/json", "brelvix-updater/1"});
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error(), "request to " + url + " failed: Maximum (10) redirects followed");
}

// A redirect leads only to another https URL; one that is no URL fails.
TEST(HttpsGet, ARedirectToWhatIsNotHttpsFails) {
  TrustingSandbox trusting;
  LocalServer plain;
  // Set only if the plain http server is ever asked.
  bool plain_asked = false;
  plain.server().Get("/end", [&](const httplib::Request&, httplib::Response& res) {
    plain_asked = true;
    res.set_content("plain", "text/plain");
  });
  plain.start();
  LocalServer server(LocalServer::Scheme::Https);
  server.server().Get("/to-plain", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.base_url() + "/end");
  });
  server.server().Get("/to-nowhere", [](const httplib::Request&, httplib::Response& res) {
    // An unclosed IPv6 bracket, so the target cannot be parsed.
    res.set_redirect("https://[::1");
  });
  server.start();

  const std::pair<std::string, std::string> table[] = {
      {"/to-plain", "Protocol \"http\" not supported or disabled in libcurl"},
      {"/to-nowhere", "The redirect target URL could not be parsed: Bad IPv6 address"},
  };
  for (const auto& [path, reason] : table) {
    std::string url = server.base_url() + path;
    auto response = https_get({url, "*/*", "brelvix-updater/1"});
    ASSERT_FALSE(response.has_value()) << path;
    EXPECT_EQ(response.error(), "request to " + url + " failed: " + reason);
  }
  // The http target was refused before any request reached it.
  EXPECT_FALSE(plain_asked);
}

// Each hop goes the way the user's proxy settings say for its own URL: the
// proxy of https URLs (never that of http ones), or past it to a host that
// goes direct, whatever the environment's no_proxy says.
TEST(HttpsGet, EachRedirectHopTakesTheProxyOfItsOwnUrl) {
  LocalServer server(LocalServer::Scheme::Https);
  server.server().Get("/end", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived", "application/octet-stream");
  });
  server.server().Get("/via-localhost", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(fmt::format("https://localhost:{}/end", server.port()));
  });
  server.server().Get("/via-loopback", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(fmt::format("https://127.0.0.1:{}/end", server.port()));
  });
  server.start();
  const std::string loopback = server.base_url();
  const std::string named = fmt::format("https://localhost:{}", server.port());
  // The CONNECT target each https proxy records: host and port, with no scheme.
  const std::string tunnel = fmt::format("127.0.0.1:{}", server.port());

  struct Case {
    const char* name;
    std::string url;
    std::vector<std::string> through_https_proxy;
  } table[] = {
      {"no redirect", loopback + "/end", {tunnel}},
      {"proxied, then a host that goes direct", loopback + "/via-localhost", {tunnel}},
      {"a host that goes direct, then proxied", named + "/via-loopback", {tunnel}},
  };
  // Each case gets a fresh sandbox, proxies and system settings, so targets counts only its own
  // hops; localhost is on the bypass list.
  for (const Case& c : table) {
    TrustingSandbox trusting;
    brelvix::testing::ConnectProxy http_proxy, https_proxy;
    brelvix::testing::SystemProxy system_proxy(
        trusting.sandbox, {http_proxy.url(), https_proxy.url(), {"localhost"}});
    auto response = https_get({c.url, "*/*", "brelvix-updater/1"});
    ASSERT_TRUE(response.has_value()) << c.name << ": " << response.error();
    EXPECT_EQ(response->body, "arrived") << c.name;
    EXPECT_EQ(https_proxy.targets(), c.through_https_proxy) << c.name;
    // The http proxy is never used for https URLs.
    EXPECT_EQ(http_proxy.targets(), std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
}  // namespace brelvix::updater
