#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

#include "platform/paths.h"

namespace brelvix::testing {

// A test CA and a server certificate for 127.0.0.1 signed by it, made once per
// process by the openssl tool.
struct TestCertificates {
  platform::Path ca_file;
  platform::Path cert_file;
  platform::Path key_file;
};
const TestCertificates& test_certificates();

// An HTTP (or HTTPS) server on 127.0.0.1 with a port of the system's choosing.
// Add handlers through server(), then start(). Requests to 127.0.0.1 go past
// any proxy of the environment while a server exists.
class LocalServer {
 public:
  enum class Scheme { Http, Https };
  explicit LocalServer(Scheme scheme = Scheme::Http);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& server() { return *server_; }
  void start();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (or https).
  std::string base_url() const;

 private:
  Scheme scheme_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  // Windows: the control connection of the TLS front that serves HTTPS.
  std::uintptr_t front_ = 0;
};

// A port on 127.0.0.1 on which nothing listens.
int closed_port();

// A socket listening on 127.0.0.1 that nobody serves: connections complete in
// the kernel (up to `backlog`) and then wait. The caller closes it.
struct LoopbackListener {
  int fd = -1;
  int port = 0;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
  // Accepts one connection, reads the first bytes the client sends, answers
  // `reply` as it is (a server that breaks the protocol) and closes it.
  void answer_one(std::string_view reply) const;
  // Closing resets the connections still waiting to be accepted.
  void close();
};
LoopbackListener listen_on_loopback(int backlog);

}  // namespace brelvix::testing
