#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brelvix::testing {

// An HTTPS proxy on 127.0.0.1 as company networks have them: it answers each
// CONNECT by opening a tunnel to the named loopback host and port and relaying
// the bytes both ways, or, when made with a refusal status, answers with that
// status and closes. Point a client at it with https_proxy=url().
class ConnectProxy {
 public:
  explicit ConnectProxy(int refusal_status = 0);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const;
  // The "host:port" of every CONNECT received, in order.
  std::vector<std::string> targets() const;
  // How many tunnels were made.
  int tunnels() const { return tunnels_; }

 private:
  void accept_loop();
  void serve(int client);

  int refusal_status_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a byte is sent into [1] when the proxy stops
  int port_ = 0;
  std::atomic<int> tunnels_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace brelvix::testing
