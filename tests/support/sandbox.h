#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace brelvix::testing {

// A fresh folder per test with the platform backend pointed into it: local and
// roaming application data, desktop, temporary files, the registry file and
// the C: drive root. The previous environment comes back when it goes away.
//
// For Windows (under Wine only) the known folders are redirected through the
// user's "User Shell Folders" values, the registry is the real one (fixtures
// imported with reg.exe, the program's keys cleared before and after), and
// the C: drive is the prefix's own.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const platform::Path& root() const { return root_; }
  platform::Path local_app_data() const { return root_ / "LocalAppData"; }
  platform::Path roaming_app_data() const { return root_ / "RoamingAppData"; }
  platform::Path desktop() const { return root_ / "Desktop"; }
  platform::Path temp() const { return root_ / "Temp"; }
  platform::Path drive_c() const;
  platform::Path registry_file() const { return root_ / "registry.reg"; }

  // Sets (or, with nothing, unsets) an environment variable until the sandbox ends.
  void set_env(const char* name, const char* value);
  // Makes the folder behind the variable "not determined" (set to the empty text).
  void forget(const char* variable) { set_env(variable, ""); }

  // Writes the registry file: `body` follows the export header line. For
  // Windows, the registry is cleared of the program's keys and `body` imported.
  void write_registry(std::string_view body) const;

  // Makes a registry key ("HKEY_CURRENT_USER\\SOFTWARE\\...") refuse to be
  // created or written until the sandbox ends: through BRELVIX_REGISTRY_DENY
  // here; for Windows, the key is made with an access list that denies
  // everyone setting values and creating subkeys.
  void deny_registry_key(std::string_view full_key);

 private:
  platform::Path root_;
  // Windows: the "User Shell Folders" values as they were.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_folders_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::vector<std::string> denied_keys_;
};

// Small file helpers for fixtures.
void write_file(const platform::Path& path, std::string_view bytes);
std::string read_file(const platform::Path& path);
// Every file below `root` (links not followed), relative to it, folders
// parted by '/' on every system, in sorted order; nothing when it is missing.
std::vector<std::string> files_below(const platform::Path& root);

}  // namespace brelvix::testing
