#include "support/local_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace brelvix::testing {

// There is no OpenSSL for Windows here, so the in-process servers speak plain
// HTTP. An HTTPS server is that plain server behind a TLS front on the Linux
// side of the run (tests/support/tls_front.py, started by scripts/wine-run;
// Wine shares this machine's loopback): the front made the test certificates,
// and it opens a TLS port that forwards to ours for as long as we hold its
// control connection.
namespace {

std::string required_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(
        std::string("HTTPS test servers need the TLS front of scripts/wine-run (") + name +
        " is not set)");
  }
  return value;
}

SOCKET loopback_socket(sockaddr_in& address) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return s;
}

// Asks the TLS front for a port that forwards to `port`; the connection that
// holds it open is returned through `control`.
int open_tls_front(int port, SOCKET& control) {
  int front = std::stoi(required_env("BRELVIX_TLS_FRONT"));
  sockaddr_in address;
  control = loopback_socket(address);
  address.sin_port = htons(static_cast<u_short>(front));
  if (control == INVALID_SOCKET ||
      ::connect(control, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot reach the TLS front on port " + std::to_string(front));
  }
  std::string request = std::to_string(port) + "\n";
  ::send(control, request.data(), static_cast<int>(request.size()), 0);
  std::string reply;
  char c;
  while (::recv(control, &c, 1, 0) == 1 && c != '\n') reply += c;
  if (reply.empty()) throw std::runtime_error("the TLS front gave no port");
  return std::stoi(reply);
}

}  // namespace

const TestCertificates& test_certificates() {
  static std::once_flag once;
  static TestCertificates certs;
  std::call_once(once, [] {
    platform::Path dir(required_env("BRELVIX_TEST_CERTS"));
    certs = {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  });
  return certs;
}

LocalServer::LocalServer(Scheme scheme) : scheme_(scheme) {
  ::SetEnvironmentVariableW(L"no_proxy", L"127.0.0.1,localhost");
  ::SetEnvironmentVariableW(L"NO_PROXY", L"127.0.0.1,localhost");
  ::_putenv_s("no_proxy", "127.0.0.1,localhost");
  ::_putenv_s("NO_PROXY", "127.0.0.1,localhost");
  if (scheme == Scheme::Https) test_certificates();
  server_ = std::make_unique<httplib::Server>();
  if (!server_->is_valid()) throw std::runtime_error("the test server could not be set up");
}

void LocalServer::start() {
  int own = server_->bind_to_any_port("127.0.0.1");
  if (own <= 0) throw std::runtime_error("the test server could not bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server whose accept loop runs.
  while (!server_->is_running()) std::this_thread::yield();
  port_ = own;
  if (scheme_ == Scheme::Https) {
    SOCKET control = INVALID_SOCKET;
    port_ = open_tls_front(own, control);
    front_ = static_cast<std::uintptr_t>(control);
  }
}

LocalServer::~LocalServer() {
  if (front_ != 0) ::closesocket(static_cast<SOCKET>(front_));
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

int closed_port() {
  sockaddr_in address;
  SOCKET s = loopback_socket(address);
  int length = sizeof address;
  if (s == INVALID_SOCKET ||
      ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  int port = ntohs(address.sin_port);
  ::closesocket(s);  // bound but never listened: nothing answers there
  return port;
}

}  // namespace brelvix::testing
