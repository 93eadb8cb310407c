#include "platform/paths.h"

#include <sys/stat.h>

#include <cstdlib>

#include "support/text.h"

namespace brelvix::platform {

char path_separator() { return '/'; }

Path join(const Path& folder, std::string_view piece) {
  std::string text = folder.native();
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

bool path_exists(const Path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool is_directory(const Path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

Path default_drive_root() {
  if (const char* root = std::getenv("BRELVIX_DRIVE_C"); root != nullptr) return Path(root);
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data != '\0') return Path(data) / "brelvix" / "drive_c";
  const char* home = std::getenv("HOME");
  return Path(home != nullptr ? home : "/") / ".local/share/brelvix/drive_c";
}

}  // namespace

Path fixed_windows_path(std::string_view windows_path) {
  // "C:\Program Files\Adobe" -> <drive root>/Program Files/Adobe
  std::string_view rest = windows_path;
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
  std::string relative(rest);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  Path root = default_drive_root();
  return relative.empty() ? root : join(root, relative);
}

Path local_path(std::string_view text) {
  bool on_drive_c = text.size() >= 3 && (text[0] == 'C' || text[0] == 'c') && text[1] == ':' &&
                    (text[2] == '\\' || text[2] == '/');
  return on_drive_c ? fixed_windows_path(text) : path_from_text(text);
}

}  // namespace brelvix::platform
