/*
 * Turns Windows error codes into text, and error codes into Windows codes. system_error_text asks
 * the system for a code's message, converts it to UTF-8, strips trailing blanks and appends the
 * code. OsError::message and last_os_error build on it. os_error passes a code of a non-generic
 * category through as it stands, and maps errno values to the nearest Win32 code.
 */
#include "platform/system_error.h"

#include <windows.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/win32/common.h"

namespace brelvix::platform {

std::string system_error_text(int code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text itself, which is why a pointer to the
  // pointer is passed and LocalFree follows. IGNORE_INSERTS is set because no arguments are given,
  // and language 0 lets the system choose.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length != 0 && buffer != nullptr) message = win32::from_wide({buffer, length});
  LocalFree(buffer);
  // The system's texts end with a line break.
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '\t')) {
    message.pop_back();
  }
  // A code with no system text gives "Unknown error 12345 (os error 12345)".
  if (message.empty()) message = fmt::format("Unknown error {}", code);
  return fmt::format("{} (os error {})", message, code);
}

std::string OsError::message() const { return system_error_text(code); }

OsError last_os_error() { return OsError{static_cast<int>(GetLastError())}; }

OsError os_error(const std::error_code& ec) {
  if (ec.category() != std::generic_category()) return OsError{ec.value()};
  // The Win32 code the C runtime's errno was most likely made from.
  switch (ec.value()) {
    case ENOENT:
      return OsError{ERROR_FILE_NOT_FOUND};
    // EACCES, EPERM and EISDIR all become ERROR_ACCESS_DENIED.
    case EACCES:
    case EPERM:
    case EISDIR:
      return OsError{ERROR_ACCESS_DENIED};
    case EEXIST:
      return OsError{ERROR_ALREADY_EXISTS};
    case ENOTEMPTY:
      return OsError{ERROR_DIR_NOT_EMPTY};
    case ENOTDIR:
      return OsError{ERROR_DIRECTORY};
    case EINVAL:
      return OsError{ERROR_INVALID_PARAMETER};
    case ENAMETOOLONG:
      return OsError{ERROR_FILENAME_EXCED_RANGE};
    case ENOSPC:
      return OsError{ERROR_DISK_FULL};
    case EROFS:
      return OsError{ERROR_WRITE_PROTECT};
    case EXDEV:
      return OsError{ERROR_NOT_SAME_DEVICE};
    case EBUSY:
      return OsError{ERROR_BUSY};
    case ENOMEM:
    // A thread the C runtime could not start: Windows refuses one for want of memory.
    case EAGAIN:
      return OsError{ERROR_NOT_ENOUGH_MEMORY};
    case EBADF:
      return OsError{ERROR_INVALID_HANDLE};
    case EMFILE:
      return OsError{ERROR_TOO_MANY_OPEN_FILES};
    case ENOSYS:
    case ENOTSUP:
      return OsError{ERROR_NOT_SUPPORTED};
    default:
      // Any other errno value becomes ERROR_GEN_FAILURE.
      return OsError{ERROR_GEN_FAILURE};
  }
}

}  // namespace brelvix::platform
