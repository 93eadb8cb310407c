/*
 * Appends bytes to a file, reads a file to its end, and creates or empties a file, each through
 * Win32 CreateFileW with the kShareAll sharing mode. Each function opens its own handle, does its
 * work and closes the handle before it returns, so no state lasts between calls. Failures come
 * back as the system's code, taken by last_os_error right after the failing call.
 */
#include "platform/file_append.h"

#include "platform/win32/common.h"

namespace brelvix::platform {

using win32::kShareAll;

OsResult<void> append_to_file(const Path& path, std::string_view bytes) {
  // Without FILE_WRITE_DATA every write goes to the file's current end, in
  // one piece, whoever else appends at the same time.
  HANDLE handle = CreateFileW(path.c_str(), FILE_GENERIC_WRITE & ~FILE_WRITE_DATA, kShareAll,
                              nullptr, OPEN_ALWAYS, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  OsResult<void> result = win32::write_all(handle, bytes);
  CloseHandle(handle);
  return result;
}

OsResult<std::string> read_whole_file(const Path& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  std::string data;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) {
      OsError error = last_os_error();
      CloseHandle(handle);
      return std::unexpected(error);
    }
    // ReadFile reports the end of the file as success with zero bytes read, so a 100000-byte file
    // takes a 65536-byte read, a 34464-byte read and then a zero read.
    if (read == 0) break;
    data.append(buffer, read);
  }
  CloseHandle(handle);
  return data;
}

OsResult<void> create_or_truncate_file(const Path& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  CloseHandle(handle);
  return {};
}

}  // namespace brelvix::platform
