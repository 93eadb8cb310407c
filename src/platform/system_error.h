#pragma once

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

}  // namespace brelvix::platform
