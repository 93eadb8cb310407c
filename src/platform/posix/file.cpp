/*
 * Opens files as C stdio streams in binary mode and writes to them, turning each failure into an
 * OsError. The three openers differ only in the fopen mode; a File returned by them is written
 * with write_all and then released with close. An error is reported from errno, or as EIO when the
 * failing call set no errno.
 */
#include "platform/file.h"

#include <cerrno>
#include <utility>

namespace brelvix::platform {

namespace {

std::FILE* open_stream(const Path& path, const char* mode) {
  // errno is cleared first so that a failure which sets no errno is told apart and reported as EIO
  // by stream_error.
  errno = 0;
  return std::fopen(path.c_str(), mode);
}

OsError stream_error() { return OsError{errno != 0 ? errno : EIO}; }

}  // namespace

OsResult<File> File::open_read(const Path& path) {
  std::FILE* file = open_stream(path, "rbe");
  if (file == nullptr) return std::unexpected(stream_error());
  return File(file);
}

OsResult<File> File::create(const Path& path) {
  std::FILE* file = open_stream(path, "wbe");
  if (file == nullptr) return std::unexpected(stream_error());
  return File(file);
}

OsResult<File> File::create_new(const Path& path) {
  // The "x" flag makes fopen fail when the file already exists, so create_new never truncates
  // existing data.
  std::FILE* file = open_stream(path, "wbxe");
  if (file == nullptr) return std::unexpected(stream_error());
  return File(file);
}

OsResult<void> File::write_all(std::string_view bytes) {
  if (file_ == nullptr) return std::unexpected(OsError{EBADF});
  if (bytes.empty()) return {};
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    return std::unexpected(OsError{errno != 0 ? errno : EIO});
  }
  return {};
}

OsResult<void> File::close() {
  if (file_ == nullptr) return std::unexpected(OsError{EBADF});
  errno = 0;
  // std::exchange clears file_ before fclose runs, so even a failed close leaves the File closed,
  // and a second close gets EBADF instead of closing the stream twice.
  int rc = std::fclose(std::exchange(file_, nullptr));
  if (rc != 0) return std::unexpected(OsError{errno != 0 ? errno : EIO});
  return {};
}

}  // namespace brelvix::platform
