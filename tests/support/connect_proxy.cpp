/*
 * Runs an HTTP proxy on loopback. One thread accepts clients and spawns a thread per connection;
 * serve reads the request head, records its target, then refuses it or connects to a loopback
 * upstream and relays bytes. Every wait includes wake_[0], so the single byte the destructor sends
 * ends all loops before the joins.
 */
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
    // The index returned picks the ready socket: 0 for a, 1 for b, 2 for the wake socket.
    std::size_t ready = io::wait_readable({a, b, wake});
    if (ready == 2) return;
    int from = ready == 0 ? a : b;
    int to = ready == 0 ? b : a;
    long n = io::receive(from, buffer, sizeof buffer);
    // A closed side (n == 0), a receive error or a failed send ends the relay.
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
  // The acceptor is joined first, so connections_ no longer grows while the connection threads are
  // joined.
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
  // Anything other than the listener being ready, such as the wake byte, ends accepting.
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
    // The head is capped near 64 KiB, and a stop that arrives while waiting abandons the client.
    if (head.size() > 65536 || io::wait_readable({client, wake_[0]}) != 0) return;
    long n = io::receive(client, buffer, sizeof buffer);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  // "CONNECT host:port HTTP/1.1" or "GET http://host:port/path HTTP/1.1"
  std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
  std::size_t blank = line.find(' ');
  std::string_view method = line.substr(0, blank);
  std::string_view target = line.substr(blank + 1, line.find(' ', blank + 1) - blank - 1);
  bool tunnel = method == "CONNECT";
  constexpr std::string_view kHttp = "http://";
  if (blank == std::string_view::npos || (!tunnel && !target.starts_with(kHttp))) {
    io::send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    targets_.emplace_back(target);
  }
  // The target was recorded before this check, so refused requests still appear in targets().
  if (refusal_status_ != 0) {
    io::send_all(client,
                 fmt::format("HTTP/1.1 {} Refused\r\nContent-Length: 0\r\n\r\n", refusal_status_));
    return;
  }
  // Both kinds lead to this machine only.
  std::string_view authority = target;
  std::string_view path = "/";
  if (!tunnel) {
    authority = target.substr(kHttp.size());
    if (std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
      path = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
  }
  // The last colon splits host from port, and with no colon the port is 0.
  size_t colon = authority.rfind(':');
  std::string_view host = authority.substr(0, colon);
  int port = colon == std::string_view::npos
                 ? 0
                 : std::atoi(std::string(authority.substr(colon + 1)).c_str());
  int upstream = (host == "127.0.0.1" || host == "localhost") ? io::connect_loopback(port) : -1;
  if (upstream < 0) {
    io::send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  bool relaying = false;
  if (tunnel) {
    ++tunnels_;
    // Bytes the client sent right after the CONNECT head, such as the start of a TLS handshake, go
    // upstream first.
    std::string early = head.substr(head.find("\r\n\r\n") + 4);
    relaying = io::send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
               (early.empty() || io::send_all(upstream, early));
  } else {
    // The server gets the request as a client without a proxy would send it,
    // and closes the connection after its answer: a next request on it may be
    // meant for another server.
    std::string forwarded = fmt::format("{} {} {}\r\nConnection: close", method, path,
                                        line.substr(line.rfind(' ') + 1)) +
                            head.substr(line.size());
    relaying = io::send_all(upstream, forwarded);
  }
  // A plain request also relays, which carries the server's answer back to the client.
  if (relaying) relay(client, upstream, wake_[0]);
  // The client socket is closed by the thread lambda in accept_loop.
  io::close_socket(upstream);
}

}  // namespace brelvix::testing
