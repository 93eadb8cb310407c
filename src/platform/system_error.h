#pragma once

#include <exception>
#include <expected>
#include <string>
#include <system_error>

namespace brelvix::platform {

// An error code of the operating system (errno here, a Win32 error code on Windows).
struct OsError {
  int code = 0;

  // The system's message, then " (os error N)".
  std::string message() const;
};

template <class T>
using OsResult = std::expected<T, OsError>;

// The system's message for `code` followed by " (os error N)".
std::string system_error_text(int code);

// The calling thread's last system error (errno / GetLastError).
OsError last_os_error();

// The system error an std::error_code stands for. On Windows the C runtime
// under std::filesystem reports errno values, which name other errors there.
OsError os_error(const std::error_code& ec);

// The cause of a thrown failure as the user reads it: a system error (one that
// std::thread throws, say) and a failed allocation as the system's message and
// code, anything else by its own description.
std::string exception_text(const std::exception_ptr& failure);

}  // namespace brelvix::platform
