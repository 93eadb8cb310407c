#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brelvix::testing {

// A proxy on 127.0.0.1 as company networks have them: it answers each
// CONNECT by opening a tunnel to the named loopback host and port and relaying
// the bytes both ways, and passes a plain request for an absolute http URL on
// to that loopback server; when made with a refusal status, it answers either
// with that status and closes. Point a client at it with https_proxy=url() or
// http_proxy=url(). A connection serves the one target it first asked for.
class ConnectProxy {
 public:
  explicit ConnectProxy(int refusal_status = 0);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const;
  // What each request asked for, in order: the "host:port" of a CONNECT, the
  // absolute URL of a plain request.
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
