/*
 * Wraps the BSD socket calls the test servers need: a loopback listener on a port the system
 * picks, accepting and opening connections, sending, receiving and waiting on several sockets at
 * once. A pair from make_wake_pair can join wait_readable's list, so that writing a byte to one
 * end wakes a waiting thread.
 */
#include "support/socket_io.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace brelvix::testing::socket_io {

namespace {

// Port 0 lets bind pick any free port; both fields are stored in network byte order.
sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

}  // namespace

int listen_loopback(int backlog, int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  // The calls run in order and stop at the first failure; getsockname reads back the port that
  // bind chose.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return fd;
}

int accept_one(int listener) { return ::accept(listener, nullptr, nullptr); }

int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error rather than a SIGPIPE. A partial
    // send of 4 of 10 bytes leaves 6 for the next round.
    ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long receive(int socket, char* buffer, std::size_t size) {
  return static_cast<long>(::recv(socket, buffer, size, 0));
}

std::size_t wait_readable(std::initializer_list<int> sockets) {
  std::vector<pollfd> fds;
  for (int s : sockets) fds.push_back({s, POLLIN, 0});
  for (;;) {
    // Waits with no timeout and retries a failed poll; when several sockets are ready, the lowest
    // place in the list wins.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) return i;
    }
  }
}

void close_socket(int socket) { ::close(socket); }

void make_wake_pair(int (&pair)[2]) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    throw std::runtime_error("no socket pair for waking the test server");
  }
}

}  // namespace brelvix::testing::socket_io
