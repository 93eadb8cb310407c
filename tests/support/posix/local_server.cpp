#include "support/local_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "platform/process.h"
#include "support/sandbox.h"

namespace brelvix::testing {

namespace {

void openssl(const std::vector<std::string>& args) {
  platform::OsResult<platform::CapturedOutput> run = platform::run_captured("openssl", args);
  if (!run) {
    throw std::runtime_error("the openssl tool is needed for the HTTPS tests: " +
                             run.error().message());
  }
  // Only the subcommand name is reported, such as "req" or "x509".
  if (run->exit_code != 0) throw std::runtime_error("openssl failed: " + args.front());
}

}  // namespace

const TestCertificates& test_certificates() {
  static std::once_flag once;
  static TestCertificates certs;
  std::call_once(once, [] {
    // Not below the temporary folder of the environment: a sandbox points that
    // into itself and removes it when it ends.
    static std::string pattern = std::string(P_tmpdir) + "/brelvix-ca-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The folder is removed at process exit, not per test, since every HTTPS server of the run
    // shares these files.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(pattern, ignored);
    });
    platform::Path dir(pattern);
    auto p = [&](const char* name) { return (dir / name).string(); };
    const std::string config =
        std::string(BRELVIX_SOURCE_DIR) + "/tests/support/test_certificates.cnf";
    std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes"};
    std::vector<std::string> ca = {"req", "-x509", "-new"};
    // Both keys are fresh P-256 EC keys left unencrypted by -nodes, so no passphrase is needed to
    // read them.
    ca.insert(ca.end(), ec.begin(), ec.end());
    ca.insert(ca.end(), {"-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-config",
                         config, "-extensions", "ca_ext", "-subj", "/CN=Brelvix Test CA"});
    openssl(ca);
    std::vector<std::string> csr = {"req", "-new"};
    csr.insert(csr.end(), ec.begin(), ec.end());
    csr.insert(csr.end(), {"-keyout", p("server.key"), "-out", p("server.csr"), "-config", config,
                           "-subj", "/CN=127.0.0.1"});
    openssl(csr);
    // The CA signs the server's request; -CAcreateserial writes a serial file next to ca.pem.
    openssl({"x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
             "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", config,
             "-extensions", "leaf_ext"});
    certs = {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  });
  return certs;
}

// Sets no_proxy in both spellings so that loopback requests skip any proxy named in the
// environment, then builds the server. Certificates are made when the first HTTPS server is built.
LocalServer::LocalServer(Scheme scheme) : scheme_(scheme) {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  if (scheme == Scheme::Https) {
    const TestCertificates& certs = test_certificates();
    server_ = std::make_unique<httplib::SSLServer>(certs.cert_file.c_str(), certs.key_file.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("the test server could not be set up");
}

void LocalServer::start() {
  // Binding before listening gives port_ before the loop thread starts.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server could not bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server whose accept loop runs.
  while (!server_->is_running()) std::this_thread::yield();
}

LocalServer::~LocalServer() {
  // Stopping first lets listen_after_bind return, so the join can end.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Binds a system-chosen port and closes it again. This gives a port number that refuses
// connections unless something else takes it in the meantime.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  int port = ntohs(address.sin_port);
  ::close(fd);  // bound but never listened: nothing answers there
  return port;
}

}  // namespace brelvix::testing
