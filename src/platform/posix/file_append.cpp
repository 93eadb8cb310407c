/*
 * Does one-shot work on raw file descriptors: append bytes, read a whole file, or create or empty
 * one. Each helper opens the file, does its work and closes the descriptor before returning. Reads
 * and writes interrupted by a signal (EINTR) are retried.
 */
#include "platform/file_append.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brelvix::platform {

OsResult<void> append_to_file(const Path& path, std::string_view bytes) {
  // With O_APPEND each write lands at the file's current end, even when other writers append
  // meanwhile. A missing file is created with mode 0666, less the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_os_error());
  OsResult<void> result;
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from `done`. Empty `bytes` skip the
  // loop, but the file is still created.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = std::unexpected(last_os_error());
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return result;
}

OsResult<std::string> read_whole_file(const Path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_os_error());
  std::string data;
  char buffer[65536];
  for (;;) {
    // The file is read in 64 KiB chunks until read returns 0, so its size need not be known
    // beforehand.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // The error is taken before close, which may change errno.
      OsError error = last_os_error();
      ::close(fd);
      return std::unexpected(error);
    }
  }
  ::close(fd);
  return data;
}

OsResult<void> create_or_truncate_file(const Path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_os_error());
  ::close(fd);
  return {};
}

}  // namespace brelvix::platform
