#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

namespace brelvix::testing {

namespace {

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits until `fd` or the stop signal is readable; false once the proxy stops.
bool wait_readable(int fd, int wake) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
  }
  // A stop wins even when fd is readable at the same time.
  return (fds[1].revents & POLLIN) == 0;
}

int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

// Copies bytes both ways until either side closes or the proxy stops.
void relay(int a, int b, int wake) {
  char buffer[16384];
  for (;;) {
    pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    // The wake pipe is checked before the sockets, so a stop ends the relay even with data
    // pending.
    if (fds[2].revents & POLLIN) return;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also lead to recv, and its 0 or negative result ends the relay.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      // Bytes read from one socket are written in full to the other, 1 - i, before the next poll.
      if (n <= 0 || !send_all(fds[1 - i].fd, std::string_view(buffer, static_cast<size_t>(n)))) {
        return;
      }
    }
  }
}

}  // namespace

ConnectProxy::ConnectProxy(int refusal_status) : refusal_status_(refusal_status) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in address lets the system pick a free port, which getsockname then reads back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe(wake_) != 0) {
    throw std::runtime_error("the test proxy cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // The thread starts last, after every field it reads has been set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
  char stop = 1;
  (void)!::write(wake_[1], &stop, 1);  // stays readable: every waiting thread sees it
  // The acceptor is joined first, so no thread is added to connections_ while they are being
  // joined.
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string ConnectProxy::url() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::accept_loop() {
  while (wait_readable(listener_, wake_[0])) {
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    // The lock guards connections_ while it grows; the destructor reads it only after the acceptor
    // has ended.
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client] {
      serve(client);
      ::close(client);
    });
  }
}

void ConnectProxy::serve(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    // A head larger than 64 KiB, or a stop, ends the client with no reply.
    if (head.size() > 65536 || !wait_readable(client, wake_[0])) return;
    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  // "CONNECT host:port HTTP/1.1"
  std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
  if (!line.starts_with("CONNECT ")) {
    send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  std::string_view target = line.substr(8, line.find(' ', 8) - 8);
  {
    std::lock_guard lock(mutex_);
    targets_.emplace_back(target);
  }
  // A nonzero refusal status refuses every tunnel, after its target has been recorded.
  if (refusal_status_ != 0) {
    send_all(client,
             fmt::format("HTTP/1.1 {} Refused\r\nContent-Length: 0\r\n\r\n", refusal_status_));
    return;
  }
  // Tunnels lead to this machine only.
  size_t colon = target.rfind(':');
  std::string_view host = target.substr(0, colon);
  int port = colon == std::string_view::npos
                 ? 0
                 : std::atoi(std::string(target.substr(colon + 1)).c_str());
  // Any other host gets 502 without a connection attempt.
  int upstream = (host == "127.0.0.1" || host == "localhost") ? connect_loopback(port) : -1;
  if (upstream < 0) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  // Counts only tunnels whose upstream connection succeeded.
  ++tunnels_;
  if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
    // Bytes that came in after the head's blank line already belong to the tunnel, so they go
    // upstream first.
    std::string early = head.substr(head.find("\r\n\r\n") + 4);
    if (early.empty() || send_all(upstream, early)) relay(client, upstream, wake_[0]);
  }
  ::close(upstream);
}

}  // namespace brelvix::testing
