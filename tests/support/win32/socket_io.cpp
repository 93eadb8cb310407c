/*
 * Loopback TCP helpers for the test servers over Winsock, with socket handles passed as ints and
 * -1 meaning failure. Winsock is started once per process, on the first listen or connect. A
 * server takes a system-chosen port from listen_loopback and its peers from accept_one. Bytes move
 * through send_all and receive in pieces of at most 1 MiB, because Winsock lengths are ints.
 * wait_readable blocks until one of several sockets can be read, and make_wake_pair builds a
 * connected pair from the same calls.
 */
#include "support/socket_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <stdexcept>

namespace brelvix::testing::socket_io {

namespace {

void start_winsock() {
  static std::once_flag once;
  // If WSAStartup fails, the exception leaves the flag unset, so the next call tries again.
  std::call_once(once, [] {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("no Winsock");
  });
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  return address;
}

// Winsock's handles are small numbers, as the ints of the interface hold them.
SOCKET handle(int socket) { return static_cast<SOCKET>(socket); }

}  // namespace

int listen_loopback(int backlog, int& port) {
  start_winsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Port 0 lets the system choose a port; getsockname then reads back which one it chose.
  sockaddr_in address = loopback(0);
  int length = sizeof address;
  // Each step runs only if the previous one succeeded; any failure closes the socket and throws.
  if (s == INVALID_SOCKET ||
      ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return static_cast<int>(s);
}

int accept_one(int listener) {
  SOCKET s = ::accept(handle(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

int connect_loopback(int port) {
  start_winsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = loopback(port);
  if (s != INVALID_SOCKET &&
      ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return static_cast<int>(s);
  }
  if (s != INVALID_SOCKET) ::closesocket(s);
  return -1;
}

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // A 3 MiB buffer goes out as at least three sends, and a short send just leaves the rest for
    // the next round.
    int chunk = bytes.size() > (1u << 20) ? (1 << 20) : static_cast<int>(bytes.size());
    int n = ::send(handle(socket), bytes.data(), chunk, 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long receive(int socket, char* buffer, std::size_t size) {
  int chunk = size > (1u << 20) ? (1 << 20) : static_cast<int>(size);
  // 0 means the peer closed the connection, and SOCKET_ERROR (-1) means failure.
  return ::recv(handle(socket), buffer, chunk, 0);
}

std::size_t wait_readable(std::initializer_list<int> sockets) {
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    for (int s : sockets) FD_SET(handle(s), &readable);
    // The first argument is there for BSD's sake; Winsock ignores it.
    if (::select(0, &readable, nullptr, nullptr, nullptr) <= 0) continue;
    std::size_t i = 0;
    for (int s : sockets) {
      if (FD_ISSET(handle(s), &readable)) return i;
      ++i;
    }
  }
}

void close_socket(int socket) { ::closesocket(handle(socket)); }

// Winsock has no socketpair: a loopback connection stands in for one.
void make_wake_pair(int (&pair)[2]) {
  int port = 0;
  // A backlog of 1 is enough for the single connection; pair[1] is the connecting end, pair[0] the
  // accepted one, and the listener is closed once both exist.
  int listener = listen_loopback(1, port);
  pair[1] = connect_loopback(port);
  pair[0] = pair[1] < 0 ? -1 : accept_one(listener);
  close_socket(listener);
  if (pair[0] < 0) throw std::runtime_error("no socket pair for waking the test server");
}

}  // namespace brelvix::testing::socket_io
