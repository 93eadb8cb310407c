#include "support/local_server.h"

namespace brelvix::testing {

std::string LocalServer::base_url() const {
  return (scheme_ == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") +
         std::to_string(port_);
}

}  // namespace brelvix::testing
