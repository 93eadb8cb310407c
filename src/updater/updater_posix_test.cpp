// The self-updater's tests that need what only the posix side has: servers
// with certificates of their own (OpenSSL), the environment's proxy, and
// file modes.

#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/connect_proxy.h"
#include "updater/updater_test_fixture.h"

namespace brelvix::updater {
namespace {

// A test CA, a certificate it signed for another host, and a self-signed one
// for 127.0.0.1, made by openssl.
struct TlsFiles {
  fs::path ca_cert;
  fs::path wrong_host_cert, wrong_host_key;
  fs::path self_signed_cert, self_signed_key;
};

// Runs openssl three times into the fixture folder's tls subfolder: a CA, a certificate it signs
// that names only another host, and a self-signed certificate that does name 127.0.0.1. Each case
// thus fails verification for one reason alone, the host name or the issuer.
TlsFiles make_tls_files() {
  fs::path d = testing::fixture_dir() / "tls";
  fs::create_directories(d);
  auto p = [&](const char* name) { return (d / name).string(); };
  // Every key is a new P-256 EC key written without a pass phrase (-nodes), so the test servers
  // can load it directly.
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  // Takes head by value and appends tail, so with(with({"req", "-x509"}, ec), rest) builds req
  // -x509, then the key arguments, then rest, leaving ec untouched.
  auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // These extensions mark the certificate as a CA allowed to sign others, so it can act as the
  // issuer of wrong_host.pem.
  testing::run_tool(
      "openssl", with(with({"req", "-x509"}, ec),
                      {"-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "3650", "-subj",
                       "/CN=Brelvix Updater Test CA", "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign"}));
  // Without -x509 this writes a signing request, not a certificate; the CA signs it next.
  testing::run_tool("openssl", with(with({"req"}, ec), {"-keyout", p("wrong_host.key"), "-out",
                                                        p("wrong_host.csr"), "-subj",
                                                        "/CN=wrong_host"}));
  brelvix::testing::write_file(d / "wrong_host.ext", "subjectAltName=DNS:update.other.example\n");
  testing::run_tool("openssl", {"x509", "-req", "-in", p("wrong_host.csr"), "-CA", p("ca.pem"),
                                "-CAkey", p("ca.key"), "-CAcreateserial", "-out",
                                p("wrong_host.pem"), "-days", "3650", "-extfile",
                                p("wrong_host.ext")});
  // Its names match the server's address, so with only the test CA trusted the missing trusted
  // issuer is what refuses it.
  testing::run_tool("openssl",
                    with(with({"req", "-x509"}, ec),
                         {"-keyout", p("self.key"), "-out", p("self.pem"), "-days", "3650",
                          "-subj", "/CN=127.0.0.1", "-addext",
                          "subjectAltName=IP:127.0.0.1,DNS:localhost"}));
  return {d / "ca.pem", d / "wrong_host.pem", d / "wrong_host.key", d / "self.pem",
          d / "self.key"};
}

// The static is built on first use only, so openssl runs once per test process and later calls
// return the same paths.
const TlsFiles& tls_files() {
  static TlsFiles files = make_tls_files();
  return files;
}

// An HTTPS server on 127.0.0.1 with the given certificate.
class CertificateServer {
 public:
  CertificateServer(const fs::path& cert, const fs::path& key)
      : server_(cert.c_str(), key.c_str()) {
    if (!server_.is_valid()) throw std::runtime_error("the test server could not be set up");
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test server could not bind to 127.0.0.1");
  }
  // Stops and joins only when start() made a thread; a server never started has nothing to stop.
  ~CertificateServer() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  httplib::Server& server() { return server_; }
  // Listens on the already bound socket in its own thread and returns only once the server runs,
  // so a request made right after start() finds it accepting.
  void start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  std::string url(std::string_view path) const {
    return fmt::format("https://127.0.0.1:{}{}", port_, path);
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

// The test CA is the trusted bundle, so each certificate fails for one reason only. The handler
// never setting asked shows the refusal came during the TLS handshake, before any request reached
// the server.
TEST_F(UpdaterTest, CheckTalksOnlyToAVerifiedHttpsServer) {
  sandbox_.set_env("CURL_CA_BUNDLE", tls_files().ca_cert.c_str());
  struct Case {
    const char* name;
    fs::path cert, key;
  };
  const Case cases[] = {
      {"a certificate for another host", tls_files().wrong_host_cert, tls_files().wrong_host_key},
      {"a certificate of no trusted CA", tls_files().self_signed_cert,
       tls_files().self_signed_key},
  };
  for (const Case& c : cases) {
    CertificateServer server(c.cert, c.key);
    std::atomic<bool> asked{false};
    server.server().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
      asked = true;
      // A manifest that would offer an update, so only the connection can make the check fail.
      res.set_content(manifest_for("0.1.0", "https://127.0.0.1/p", "c2ln").dump(),
                      "application/json");
    });
    server.start();
    std::string url = server.url("/latest.json");
    auto result = check(settings(url));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_TRUE(result.error().starts_with("Failed to fetch the update manifest: request to " +
                                           url + " failed: "))
        << c.name << ": " << result.error();
    EXPECT_FALSE(asked) << c.name;
  }
}

// Behind an HTTPS proxy the check and the download go through its tunnel; a
// proxy that refuses the tunnel is named in the failure.
TEST_F(UpdaterTest, WorksThroughAnHttpsProxyAndNamesARefusal) {
  LocalServer server;
  std::string payload = new_program();
  std::string sig = testing::base64(testing::sign(update_key(), payload, "t"));
  serve_manifest(server, manifest_for("0.1.0", server.url("/payload"), sig).dump());
  serve_payload(server, payload);
  sandbox_.set_env("no_proxy", nullptr);
  sandbox_.set_env("NO_PROXY", nullptr);

  brelvix::testing::ConnectProxy proxy;
  sandbox_.set_env("https_proxy", proxy.url().c_str());
  auto found = check(settings(server.url("/latest.json")));
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_TRUE(found->has_value());
  std::vector<Json> events;
  auto installed = download_and_install(
      settings(""), **found, [&](const Json& message) { events.push_back(message); }, program_);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(brelvix::testing::read_file(program_), payload);
  EXPECT_EQ(events.front(),
            (Json{{"event", "Started"}, {"data", {{"contentLength", payload.size()}}}}));
  // One tunnel for the manifest and one for the payload.
  EXPECT_EQ(proxy.tunnels(), 2);

  // This proxy answers CONNECT with status 403; the failure text must name both the CONNECT and
  // the 403.
  brelvix::testing::ConnectProxy refusing(403);
  sandbox_.set_env("https_proxy", refusing.url().c_str());
  auto refused = check(settings(server.url("/latest.json")));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("Failed to fetch the update manifest: request to " +
                                          server.url("/latest.json") + " failed: "))
      << refused.error();
  EXPECT_NE(refused.error().find("CONNECT"), std::string::npos) << refused.error();
  EXPECT_NE(refused.error().find("403"), std::string::npos) << refused.error();
  // One target recorded: the refused check asked for a single tunnel and did not try again.
  EXPECT_EQ(refusing.targets().size(), 1u);
}

// The new program file can be run at once, as the old one could.
TEST_F(DownloadTest, TheReplacedProgramIsExecutableAndRuns) {
  const std::string payload = new_program();
  LocalServer server;
  serve_payload(server, payload);
  Download d = download(
      update_at(server.url("/payload"), testing::sign(update_key(), payload, "t")), settings(""));
  ASSERT_TRUE(d.result.has_value()) << d.result.error();
  // The payload is written as a new file, so its execute permission is one replace_program_file
  // must set.
  EXPECT_EQ(::access(program_.c_str(), X_OK), 0);
  auto ran = platform::run_captured(program_.string(), {});
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(ran->standard_output, "Brelvix Plugin Installer v0.1.0\n");
}

TEST_F(UpdaterTest, TheSettingsNameThisSystem) {
  auto s = settings_from_config(
      Json{{"endpoints", {"https://127.0.0.1/latest.json"}}, {"pubkey", "k"}}, "0.0.54");
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_EQ(s->target_os, "linux");
  EXPECT_EQ(s->arch, "x86_64");
}

}  // namespace
}  // namespace brelvix::updater
