/*
 * Tests the HTTP GET client against servers started inside each test. Handlers are registered on a
 * LocalServer before start(), then get() is called and either the response (status, body) or the
 * error (kind, description) is checked. Covered here are status text, the request headers sent,
 * non-success statuses, redirect limits and targets, which proxy each redirect hop goes through,
 * and the wording of each kind of failure. Environment and proxy settings are made through a
 * testing::Sandbox created in the test. ConnectProxy records the targets it was asked for, so a
 * test can check which hops went through which proxy.
 */
#include "support/http.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <fmt/format.h>

#include "support/connect_proxy.h"
#include "support/local_server.h"
#include "support/sandbox.h"
#include "support/system_proxy.h"

namespace brelvix::http {
namespace {

using testing::LocalServer;

// Each code gets its standard phrase after the number. Codes with none, whether inside the 2xx
// range or not, get "<unknown status code>".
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
  // Starts true, so the test passes only if the handler actually ran and found no User-Agent
  // header.
  bool has_user_agent = true;
  local.server().Get("/h", [&](const httplib::Request& req, httplib::Response& res) {
    has_user_agent = req.has_header("User-Agent");
    accept = req.get_header_value("Accept");
    // The explicit length of 19 (10 + the NUL + 8) keeps the embedded NUL. This checks that the
    // body travels as bytes and is not cut at the first NUL.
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
  // The handler sets "not here", yet the body comes back empty: a non-success status is still a
  // response, but one without its body.
  auto missing = get(local.base_url() + "/missing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "");
  // 599 has no standard phrase and no content, and it still comes back as a response rather than a
  // failure.
  auto odd = get(local.base_url() + "/odd");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->status, 599);
}

// /r/N redirects to /r/N-1 and /r/0 answers.
void serve_redirect_chain(LocalServer& local) {
  // The captured number picks the hop, so /r/3 answers with a redirect to /r/2, and so on down to
  // /r/0.
  local.server().Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content("arrived", "text/plain");
    } else {
      // httplib's set_redirect sends its default redirect status with this path as the Location.
      res.set_redirect("/r/" + std::to_string(n - 1));
    }
  });
}

TEST(HttpGet, FollowsTenRedirectsButNotEleven) {
  LocalServer local;
  serve_redirect_chain(local);
  local.start();
  // /r/10 takes exactly ten redirects (10→9, …, 1→0) before /r/0 answers, which is the most
  // allowed.
  auto ten = get(local.base_url() + "/r/10");
  ASSERT_TRUE(ten) << ten.error().description();
  EXPECT_EQ(ten->body, "arrived");

  // /r/11 needs eleven redirects. The eleventh comes from /r/1, so the failure names that URL.
  auto eleven = get(local.base_url() + "/r/11");
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, FailureKind::Redirect);
  // The request that got the eleventh redirect is the one that failed.
  EXPECT_EQ(eleven.error().description(),
            "error following redirect for url (" + local.base_url() + "/r/1)");
}

// Which answers redirect and where to: every 3xx with a Location that is not
// blank, the first Location read as a reference relative to the request's
// URL, blanks and bytes outside ASCII sent percent-encoded and the fragment
// kept back; a Location that is no http or https URL fails the request.
TEST(HttpGet, RedirectsGoWhereTheirLocationPoints) {
  // A row's index in the table is also its path, /case/N, so the handler can find its row from the
  // URL alone.
  struct Case {
    int status;
    std::vector<std::string> locations;  // "{port}" stands for the server's port
    std::string expected;  // the body ("at " and the path asked for), a status or a failure
  };
  // Invalid targets (mailto, an unclosed IPv6 bracket, a bare scheme) fail naming the request's
  // own URL. Well-formed ftp and file targets fail naming the target instead.
  const std::string failed = "error following redirect for url (";
  // Relative references resolve against /case/N: row 13's "end" becomes /case/end, and row 14's
  // "../x/end" becomes /x/end. Row 10 carries a Location but has status 201, so its own body comes
  // back.
  const std::vector<Case> table = {
      {300, {"/end"}, "at /end"},
      {301, {"/end"}, "at /end"},
      {302, {"/end"}, "at /end"},
      {303, {"/end"}, "at /end"},
      {304, {"/end"}, "at /end"},
      {305, {"/end"}, "at /end"},
      {306, {"/end"}, "at /end"},
      {307, {"/end"}, "at /end"},
      {308, {"/end"}, "at /end"},
      {399, {"/end"}, "at /end"},
      {201, {"/end"}, "the redirect's own body"},
      {302, {}, "status 302"},
      {302, {"  "}, "status 302"},
      {302, {"end"}, "at /case/end"},
      {302, {"../x/end"}, "at /x/end"},
      {302, {"x?q=1"}, "at /case/x?q=1"},
      {302, {"//127.0.0.1:{port}/abs"}, "at /abs"},
      {302, {"HTTP://127.0.0.1:{port}/UP"}, "at /UP"},
      {302, {"  /trimmed  "}, "at /trimmed"},
      {302, {"/a b"}, "at /a%20b"},
      {302, {"/\xc3\xbc"}, "at /%c3%bc"},
      {302, {"/h?x=1#frag"}, "at /h?x=1"},
      {302, {"/first", "/second"}, "at /first"},
      {302, {"mailto:x"}, failed + "{url})"},
      {302, {"http://[::1"}, failed + "{url})"},
      {302, {"http://"}, failed + "{url})"},
      {302, {"ftp://127.0.0.1:{port}/x"}, failed + "ftp://127.0.0.1:{port}/x)"},
      {302, {"file:///etc/passwd"}, failed + "file:///etc/passwd)"},
  };
  LocalServer local;
  // table.at throws for an index past the end, so a stray /case path cannot read outside the
  // table.
  local.server().Get(R"(/case/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    const Case& c = table.at(std::stoul(req.matches[1]));
    res.status = c.status;
    // Each location is taken by value, so filling in {port} leaves the table's text unchanged for
    // the comparison later.
    for (std::string location : c.locations) {
      if (std::size_t at = location.find("{port}"); at != std::string::npos) {
        location.replace(at, 6, std::to_string(local.port()));
      }
      // Called once per location. The two-Location row expects the first one to win.
      res.set_header("Location", location);
    }
    // The body is also set on redirect rows. Only rows that do not redirect (201, no Location, a
    // blank Location) should show it or their status.
    res.set_content("the redirect's own body", "text/plain");
  });
  // Every other path answers with the exact target it was asked for, so the body shows the
  // resolved path and query, such as /a%20b or /h?x=1 with the fragment gone.
  local.server().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("at " + req.target, "text/plain");
  });
  local.start();
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::string url = local.base_url() + "/case/" + std::to_string(i);
    std::string expected = table[i].expected;
    for (auto [from, to] : {std::pair<std::string, std::string>{"{url}", url},
                            {"{port}", std::to_string(local.port())}}) {
      if (std::size_t at = expected.find(from); at != std::string::npos) {
        expected.replace(at, from.size(), to);
      }
    }
    auto response = get(url);
    // Folds the three kinds of outcome into one string: the error description, the body of a 2xx
    // response, or "status N" for rows like the blank Location, which stay at 302.
    std::string outcome = !response ? response.error().description()
                          : is_success(response->status)
                              ? response->body
                              : fmt::format("status {}", response->status);
    EXPECT_EQ(outcome, expected) << "case " << i << ": " << table[i].status;
  }
}

// Each hop of a redirect goes the way the user's proxy settings say for its
// own URL: through the proxy of its scheme, or past it to a host that goes
// direct.
TEST(HttpGet, EachRedirectHopTakesTheProxyOfItsOwnUrl) {
  LocalServer secure(LocalServer::Scheme::Https);
  secure.server().Get("/end", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived over https", "text/plain");
  });
  secure.start();
  LocalServer web;
  web.server().Get("/end", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived over http", "text/plain");
  });
  web.server().Get("/via-localhost", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(fmt::format("http://localhost:{}/end", web.port()));
  });
  web.server().Get("/via-loopback", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(fmt::format("http://127.0.0.1:{}/end", web.port()));
  });
  web.server().Get("/via-https", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(secure.base_url() + "/end");
  });
  web.start();
  // The server's own base URL; named below reaches the same server through localhost, which the
  // proxy settings send direct.
  const std::string loopback = web.base_url();
  const std::string named = fmt::format("http://localhost:{}", web.port());
  // A tunnel's target is recorded as host:port, the form in which the https hop is expected.
  const std::string secure_host = fmt::format("127.0.0.1:{}", secure.port());

  struct Case {
    const char* name;
    // through_http_proxy and through_https_proxy list the targets each proxy saw, in order. An
    // empty list means no hop went through that proxy.
    bool per_scheme;  // the http proxy for http, the https one for https; else the first for both
    std::string url;
    std::vector<std::string> through_http_proxy, through_https_proxy;
    const char* body;
  } table[] = {
      {"proxied, then a host that goes direct",
       false,
       loopback + "/via-localhost",
       {loopback + "/via-localhost"},
       {},
       "arrived over http"},
      {"a host that goes direct, then proxied",
       false,
       named + "/via-loopback",
       {loopback + "/end"},
       {},
       "arrived over http"},
      {"http, then https, each through its own proxy",
       true,
       loopback + "/via-https",
       {loopback + "/via-https"},
       {secure_host},
       "arrived over https"},
  };
  // A fresh sandbox, CA trust and pair of proxies for each row, so each proxy's recorded targets
  // hold only that row's hops.
  for (const Case& c : table) {
    testing::Sandbox sandbox;
    testing::TrustedTestCa trusted(sandbox);
    testing::ConnectProxy http_proxy, https_proxy;
    testing::SystemProxy system_proxy(
        sandbox,
        {http_proxy.url(), c.per_scheme ? https_proxy.url() : http_proxy.url(), {"localhost"}});
    auto response = get(c.url);
    ASSERT_TRUE(response) << c.name << ": " << response.error().description();
    EXPECT_EQ(response->body, c.body) << c.name;
    EXPECT_EQ(http_proxy.targets(), c.through_http_proxy) << c.name;
    EXPECT_EQ(https_proxy.targets(), c.through_https_proxy) << c.name;
  }
}

TEST(HttpGet, UnreachableHostNamesTheUrl) {
  testing::Sandbox sandbox;
  sandbox.set_env("no_proxy", "127.0.0.1");
  std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/a?b=c";
  auto response = get(url);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().description(), "error sending request for url (" + url + ")");
}

// Each of these fails before any connection is made: empty, no scheme, no scheme with a host, an
// unsupported scheme, or a host that cannot be parsed. The unclosed bracket fails differently when
// it comes as a redirect target.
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
  // The listener never accepts, so a request to this URL gets no answer until close() below.
  std::string stalled_url = silent.url();

  LocalServer local;
  local.server().Get("/quick", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("quick", "text/plain");
  });
  local.start();

  // Runs the stalled request on its own thread so this thread can go on to the quick one.
  auto stalled = std::async(std::launch::async, [&] { return get(stalled_url); });
  // Still pending after 200 ms: the stalled call is genuinely waiting.
  EXPECT_EQ(stalled.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  auto quick = get(local.base_url() + "/quick");
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->body, "quick");
  // Still pending after the quick request finished, so the quick one did not wait behind it.
  EXPECT_EQ(stalled.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  // Closing the listener resets the waiting connection, which ends the call.
  silent.close();
  // Blocks until closing the listener ends the call, which must then be a send failure.
  auto ended = stalled.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind, FailureKind::Send);
}

// A user behind an HTTPS proxy: every https request goes through the proxy,
// loopback included, and the test CA is trusted.
struct BehindProxy {
  // The members are built in declaration order, system proxy first, both on the same sandbox.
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
  // One tunnel per request, each to the HTTPS server's host:port, with the server's 404 passed on
  // unchanged.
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
  // A proxy that answers every tunnel request with 403.
  testing::ConnectProxy proxy(403);
  BehindProxy behind(sandbox, proxy);

  std::string url = local.base_url() + "/s";
  auto response = get(url);
  // The streamed message is only evaluated when the assertion fails, that is, when response holds
  // a value and its status can be shown.
  ASSERT_FALSE(response) << "status " << response->status;
  EXPECT_EQ(response.error().kind, FailureKind::Send);
  EXPECT_EQ(response.error().description(), "error sending request for url (" + url + ")");
  // The proxy was asked once, and the server's handler never ran, because the refusal ended the
  // request before any tunnel existed.
  EXPECT_EQ(proxy.targets().size(), 1u);
  EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace brelvix::http
