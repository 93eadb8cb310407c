#pragma once

#include <cstdio>
#include <string_view>

#include "platform/paths.h"
#include "platform/system_error.h"

namespace brelvix::platform {

// A file opened through C stdio, so that libraries taking a FILE* can read it.
// Closed when the object goes away.
class File {
 public:
  // Opens an existing file for reading.
  static OsResult<File> open_read(const Path& path);
  // Creates the file for writing, or truncates it when it exists.
  static OsResult<File> create(const Path& path);
  // Creates a new file for writing; fails when the name exists already.
  static OsResult<File> create_new(const Path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Writes all of `bytes`.
  OsResult<void> write_all(std::string_view bytes);
  // Flushes and closes, reporting the failure of either.
  OsResult<void> close();

  std::FILE* stdio() const { return file_; }
  // Hands the stream over to the caller, who then closes it.
  std::FILE* release();

 private:
  explicit File(std::FILE* file) : file_(file) {}
  std::FILE* file_ = nullptr;
};

}  // namespace brelvix::platform
