/*
 * Handles paths for the POSIX backend, where '/' is the only separator. Windows paths on C: are
 * mapped below the drive root, with backslashes turned into slashes. Names there are looked up
 * without regard to letter case through found_on_drive. The existence checks retry that lookup
 * only when the path as written is missing.
 */
#include "platform/paths.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/drive_c.h"
#include "support/text.h"

namespace brelvix::platform {

char path_separator() { return '/'; }

Path join(const Path& folder, std::string_view piece) {
  std::string text = folder.native();
  // A slash is added only when the folder is non-empty and lacks one: join("/x/", "a") gives
  // "/x/a", and join("", "a") gives "a".
  if (!text.empty() && text.back() != '/') text.push_back('/');
  text.append(piece);
  return Path(std::move(text));
}

Path join_windows_relative(const Path& folder, std::string_view piece) {
  std::string converted(piece);
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  return join(folder, converted);
}

std::string path_to_text(const Path& path) { return text::sanitize_utf8(path.native()); }

Path path_from_text(std::string_view text) { return Path(std::string(text)); }

namespace {

// stat, links followed; below the drive root a name is found whatever its
// letter case, as Windows finds it.
bool stat_on_drive(const Path& path, struct stat& info) {
  if (::stat(path.c_str(), &info) == 0) return true;
  // Only a missing name triggers the case-insensitive retry; any other stat error returns false at
  // once.
  if (errno != ENOENT) return false;
  Path found = posix::found_on_drive(path);
  // An unchanged path means no other spelling was found, so it is not stat'ed a second time.
  return found != path && ::stat(found.c_str(), &info) == 0;
}

}  // namespace

bool path_exists(const Path& path) {
  struct stat info;
  return stat_on_drive(path, info);
}

bool is_directory(const Path& path) {
  struct stat info;
  return stat_on_drive(path, info) && S_ISDIR(info.st_mode);
}

// Every name is a plain name here; a colon is an ordinary character.
bool is_reserved_name(std::string_view) { return false; }

Path fixed_windows_path(std::string_view windows_path) {
  // "C:\Program Files\Adobe" -> <drive root>/Program Files/Adobe
  std::string_view rest = windows_path;
  // Any "X:" prefix is removed here, not only "C:". Tracing "C:\Program Files\Adobe": rest becomes
  // "Program Files\Adobe", then relative becomes "Program Files/Adobe".
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
  std::string relative(rest);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  Path root = posix::drive_root();
  // An empty remainder, as from "C:\", maps to the drive root itself.
  return posix::found_on_drive(relative.empty() ? root : join(root, relative));
}

Path local_path(std::string_view text) {
  // Only "C:" or "c:" followed by a separator counts. "C:foo" and "D:\x" are kept as native paths,
  // unchanged.
  bool on_drive_c = text.size() >= 3 && (text[0] == 'C' || text[0] == 'c') && text[1] == ':' &&
                    (text[2] == '\\' || text[2] == '/');
  return on_drive_c ? fixed_windows_path(text) : path_from_text(text);
}

}  // namespace brelvix::platform
