#include "platform/posix/drive_c.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"

namespace brelvix::platform::posix {

namespace {

// True when the entry itself exists, a link whether or not its target does.
bool entry_exists(const Path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `folder` that `name` names regardless of letter case, the
// first in byte order when several do; nothing when none does or the folder
// cannot be listed.
std::optional<std::string> entry_ignoring_case(const Path& folder, std::string_view name) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!text::equal_ignoring_case(candidate, name)) continue;
    if (!found || candidate < *found) found = std::string(candidate);
  }
  ::closedir(listing);
  return found;
}

}  // namespace

Path drive_root() {
  if (const char* root = std::getenv("BRELVIX_DRIVE_C"); root != nullptr) return Path(root);
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data != '\0') return Path(data) / "brelvix" / "drive_c";
  const char* home = std::getenv("HOME");
  return Path(home != nullptr ? home : "/") / ".local/share/brelvix/drive_c";
}

Path found_on_drive(const Path& path) {
  // As written: nearly always, and one call.
  if (entry_exists(path)) return path;
  Path found;
  auto part = path.begin();
  for (const Path& root_part : drive_root()) {
    if (root_part.empty()) continue;  // a trailing separator
    if (part == path.end() || *part != root_part) return path;
    found /= *part++;
  }
  for (; part != path.end(); ++part) {
    const std::string& name = part->native();
    // "." and ".." are the system's to follow; an empty name ends the path
    // with a separator.
    if (name.empty() || name == "." || name == "..") break;
    Path written = found / name;
    if (entry_exists(written)) {
      found = std::move(written);
      continue;
    }
    if (errno != ENOENT) break;
    std::optional<std::string> other = entry_ignoring_case(found, name);
    if (!other) break;
    found /= *other;
  }
  for (; part != path.end(); ++part) found /= *part;
  return found;
}

}  // namespace brelvix::platform::posix
