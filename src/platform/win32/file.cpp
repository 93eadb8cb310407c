#include "platform/file.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <utility>

#include "platform/win32/common.h"

namespace brelvix::platform {

namespace {

OsResult<std::FILE*> open_stream(const Path& path, DWORD access, DWORD disposition, int flags,
                                 const char* mode) {
  HANDLE handle = CreateFileW(path.c_str(), access, win32::kShareAll, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  // The C runtime takes the handle over; closing the stream closes it.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd == -1) {
    CloseHandle(handle);
    return std::unexpected(OsError{ERROR_TOO_MANY_OPEN_FILES});
  }
  std::FILE* stream = _fdopen(fd, mode);
  if (stream == nullptr) {
    _close(fd);
    return std::unexpected(OsError{ERROR_NOT_ENOUGH_MEMORY});
  }
  return stream;
}

HANDLE handle_of(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

OsResult<File> File::open_read(const Path& path) {
  auto stream = open_stream(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY, "rb");
  if (!stream) return std::unexpected(stream.error());
  return File(*stream);
}

OsResult<File> File::create(const Path& path) {
  auto stream = open_stream(path, GENERIC_WRITE, CREATE_ALWAYS, _O_WRONLY, "wb");
  if (!stream) return std::unexpected(stream.error());
  return File(*stream);
}

OsResult<File> File::create_new(const Path& path) {
  auto stream = open_stream(path, GENERIC_WRITE, CREATE_NEW, _O_WRONLY, "wb");
  if (!stream) return std::unexpected(stream.error());
  return File(*stream);
}

// Written to the handle itself, so that a failure reports the system's own
// error rather than the C runtime's errno.
OsResult<void> File::write_all(std::string_view bytes) {
  if (file_ == nullptr) return std::unexpected(OsError{ERROR_INVALID_HANDLE});
  if (std::fflush(file_) != 0) return std::unexpected(OsError{ERROR_WRITE_FAULT});
  if (auto written = win32::write_all(handle_of(file_), bytes); !written) return written;
  // The stream's own idea of the position follows the handle's (fseeko, whose
  // offset is 64-bit, so that a file past 2 GiB is no failure here).
  fseeko(file_, 0, SEEK_CUR);
  return {};
}

OsResult<void> File::close() {
  if (file_ == nullptr) return std::unexpected(OsError{ERROR_INVALID_HANDLE});
  _doserrno = 0;
  if (std::fclose(std::exchange(file_, nullptr)) != 0) {
    // The C runtime keeps the system's code of a failed flush or close.
    return std::unexpected(
        OsError{_doserrno != 0 ? static_cast<int>(_doserrno) : ERROR_WRITE_FAULT});
  }
  return {};
}

}  // namespace brelvix::platform
