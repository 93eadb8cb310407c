#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace brelvix::platform {

std::string system_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, code);
}

std::string OsError::message() const { return system_error_text(code); }

OsError last_os_error() { return OsError{errno}; }

// Both the generic and the system category hold errno values here.
OsError os_error(const std::error_code& ec) { return OsError{ec.value()}; }

}  // namespace brelvix::platform
