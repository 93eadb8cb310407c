/*
 * Finds well-known folders from the environment. For each variable, a value names the folder, an
 * empty value means the folder cannot be determined, and an unset variable falls through to the
 * next source. The Windows variable is tried first, then the XDG one, then a default relative to
 * HOME.
 */
#include "platform/known_folders.h"

#include <cstdlib>

namespace brelvix::platform {

namespace {

// A variable that is set names the folder; set but empty, the folder cannot
// be determined. Unset, the fallback decides.
enum class Lookup { Found, Empty, Unset };

Lookup lookup(const char* name, Path& out) {
  const char* value = std::getenv(name);
  if (value == nullptr) return Lookup::Unset;
  if (*value == '\0') return Lookup::Empty;
  out = Path(value);
  return Lookup::Found;
}

std::optional<Path> home_relative(const char* xdg_variable, const char* relative) {
  Path path;
  switch (lookup(xdg_variable, path)) {
    case Lookup::Found:
      return path;
    case Lookup::Empty:
      // An empty XDG variable ends the search with no folder; HOME is then not consulted.
      return std::nullopt;
    case Lookup::Unset:
      break;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return Path(home) / relative;
}

std::optional<Path> from_variable_or(const char* windows_variable, const char* xdg_variable,
                                     const char* relative) {
  Path path;
  switch (lookup(windows_variable, path)) {
    case Lookup::Found:
      return path;
    case Lookup::Empty:
      return std::nullopt;
    case Lookup::Unset:
      break;
  }
  return home_relative(xdg_variable, relative);
}

}  // namespace

std::optional<Path> known_folder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::LocalAppData:
      // For example, with LOCALAPPDATA and XDG_DATA_HOME unset and HOME=/home/u, this gives
      // /home/u/.local/share.
      return from_variable_or("LOCALAPPDATA", "XDG_DATA_HOME", ".local/share");
    case KnownFolder::RoamingAppData:
      return from_variable_or("APPDATA", "XDG_CONFIG_HOME", ".config");
    case KnownFolder::Desktop:
      return home_relative("XDG_DESKTOP_DIR", "Desktop");
  }
  // Reached only for a value outside the enum's named cases.
  return std::nullopt;
}

std::optional<Path> temp_dir() {
  Path path;
  // TMP is tried before TEMP. An empty one yields no folder at once, without looking at TMPDIR.
  for (const char* name : {"TMP", "TEMP"}) {
    switch (lookup(name, path)) {
      case Lookup::Found:
        return path;
      case Lookup::Empty:
        return std::nullopt;
      case Lookup::Unset:
        break;
    }
  }
  // Unlike TMP and TEMP, an empty TMPDIR is treated like an unset one, and the result falls back
  // to /tmp.
  if (lookup("TMPDIR", path) == Lookup::Found) return path;
  return Path("/tmp");
}

}  // namespace brelvix::platform
