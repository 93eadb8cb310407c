#include "support/connect_proxy.h"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "support/socket_io.h"

namespace brelvix::testing {

namespace io = socket_io;

namespace {

// Copies bytes both ways until either side closes or the proxy stops.
void relay(int a, int b, int wake) {
  char buffer[16384];
  for (;;) {
    std::size_t ready = io::wait_readable({a, b, wake});
    if (ready == 2) return;
    int from = ready == 0 ? a : b;
    int to = ready == 0 ? b : a;
    long n = io::receive(from, buffer, sizeof buffer);
    if (n <= 0 || !io::send_all(to, std::string_view(buffer, static_cast<size_t>(n)))) return;
  }
}

}  // namespace

ConnectProxy::ConnectProxy(int refusal_status) : refusal_status_(refusal_status) {
  listener_ = io::listen_loopback(16, port_);
  io::make_wake_pair(wake_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
  // Never read: the wake socket stays readable, so every waiting thread sees it.
  io::send_all(wake_[1], "x");
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  io::close_socket(listener_);
  io::close_socket(wake_[0]);
  io::close_socket(wake_[1]);
}

std::string ConnectProxy::url() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::accept_loop() {
  while (io::wait_readable({listener_, wake_[0]}) == 0) {
    int client = io::accept_one(listener_);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client] {
      serve(client);
      io::close_socket(client);
    });
  }
}

void ConnectProxy::serve(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > 65536 || io::wait_readable({client, wake_[0]}) != 0) return;
    long n = io::receive(client, buffer, sizeof buffer);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  // "CONNECT host:port HTTP/1.1"
  std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
  if (!line.starts_with("CONNECT ")) {
    io::send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  std::string_view target = line.substr(8, line.find(' ', 8) - 8);
  {
    std::lock_guard lock(mutex_);
    targets_.emplace_back(target);
  }
  if (refusal_status_ != 0) {
    io::send_all(client,
                 fmt::format("HTTP/1.1 {} Refused\r\nContent-Length: 0\r\n\r\n", refusal_status_));
    return;
  }
  // Tunnels lead to this machine only.
  size_t colon = target.rfind(':');
  std::string_view host = target.substr(0, colon);
  int port = colon == std::string_view::npos
                 ? 0
                 : std::atoi(std::string(target.substr(colon + 1)).c_str());
  int upstream = (host == "127.0.0.1" || host == "localhost") ? io::connect_loopback(port) : -1;
  if (upstream < 0) {
    io::send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  ++tunnels_;
  if (io::send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
    std::string early = head.substr(head.find("\r\n\r\n") + 4);
    if (early.empty() || io::send_all(upstream, early)) relay(client, upstream, wake_[0]);
  }
  io::close_socket(upstream);
}

}  // namespace brelvix::testing
