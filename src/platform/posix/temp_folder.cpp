/*
 * Makes a new, uniquely named folder for temporary files, under the system temp folder or a given
 * parent, by trying random names until mkdir succeeds.
 */
#include "platform/temp_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/known_folders.h"

namespace brelvix::platform {

OsResult<TempFolder> TempFolder::create() {
  std::optional<Path> parent = temp_dir();
  // With no temp folder known, this reports ENOENT.
  if (!parent) return std::unexpected(OsError{ENOENT});
  return create_in(*parent);
}

OsResult<TempFolder> TempFolder::create_in(const Path& parent) {
  // Up to 65536 tries. Only EEXIST moves on to a new name; any other mkdir failure returns at
  // once.
  for (int attempt = 0; attempt < 1 << 16; ++attempt) {
    Path candidate = join(parent, random_name());
    if (::mkdir(candidate.c_str(), 0777) == 0) return TempFolder(std::move(candidate));
    if (errno != EEXIST) return std::unexpected(last_os_error());
  }
  return std::unexpected(OsError{EEXIST});
}

}  // namespace brelvix::platform
