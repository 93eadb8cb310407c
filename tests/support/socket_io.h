#pragma once

// The few socket calls the test servers of tests/support make, one set per
// system (BSD sockets here, Winsock for Windows), on sockets held as ints.

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace brelvix::testing::socket_io {

// A socket listening on 127.0.0.1 at a port of the system's choosing; its
// port through `port`. Throws when it cannot be made.
int listen_loopback(int backlog, int& port);
// Accepts one connection; -1 on failure.
int accept_one(int listener);
// Connects to 127.0.0.1:port; -1 on failure.
int connect_loopback(int port);
// Sends every byte; false when the peer has gone.
bool send_all(int socket, std::string_view bytes);
// Reads what has arrived, at most `size` bytes; 0 or less once the peer has
// closed or the read failed.
long receive(int socket, char* buffer, std::size_t size);
// Waits until one of the sockets is readable (or closed); its place in the list.
std::size_t wait_readable(std::initializer_list<int> sockets);
void close_socket(int socket);

// Two connected sockets: writing a byte into [1] makes [0] readable for good,
// which wakes every thread that waits on it.
void make_wake_pair(int (&pair)[2]);

}  // namespace brelvix::testing::socket_io
