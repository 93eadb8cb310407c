/*
 * Formats the server's base URL from its scheme and port. It also wraps a loopback listener that
 * accepts only when answer_one is called.
 */
#include "support/local_server.h"

#include "support/socket_io.h"

namespace brelvix::testing {

std::string LocalServer::base_url() const {
  return (scheme_ == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") +
         std::to_string(port_);
}

LoopbackListener listen_on_loopback(int backlog) {
  LoopbackListener listener;
  listener.fd = socket_io::listen_loopback(backlog, listener.port);
  return listener;
}

void LoopbackListener::answer_one(std::string_view reply) const {
  int client = socket_io::accept_one(fd);
  if (client < 0) return;
  char buffer[4096];
  // A single read of up to 4096 bytes, whose content is ignored, so the reply follows the client's
  // first bytes.
  socket_io::receive(client, buffer, sizeof buffer);
  socket_io::send_all(client, reply);
  socket_io::close_socket(client);
}

void LoopbackListener::close() {
  // Resetting fd to -1 makes a second close do nothing.
  if (fd >= 0) socket_io::close_socket(fd);
  fd = -1;
}

}  // namespace brelvix::testing
