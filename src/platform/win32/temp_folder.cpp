/*
 * Creates a new folder with a random name inside the temp directory or a given parent.
 */
#include "platform/temp_folder.h"

#include <windows.h>

#include "platform/known_folders.h"

namespace brelvix::platform {

OsResult<TempFolder> TempFolder::create() {
  std::optional<Path> parent = temp_dir();
  if (!parent) return std::unexpected(OsError{ERROR_PATH_NOT_FOUND});
  return create_in(*parent);
}

OsResult<TempFolder> TempFolder::create_in(const Path& parent) {
  // This tries up to 65536 names, and only an existing name leads to another try. Any other error
  // returns at once, and running out of tries gives ERROR_ALREADY_EXISTS.
  for (int attempt = 0; attempt < 1 << 16; ++attempt) {
    Path candidate = join(parent, random_name());
    if (CreateDirectoryW(candidate.c_str(), nullptr)) return TempFolder(std::move(candidate));
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(last_os_error());
  }
  return std::unexpected(OsError{ERROR_ALREADY_EXISTS});
}

}  // namespace brelvix::platform
