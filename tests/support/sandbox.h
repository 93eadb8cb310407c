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
  platform::Path drive_c() const { return root_ / "drive_c"; }
  platform::Path registry_file() const { return root_ / "registry.reg"; }

  // Sets (or, with nothing, unsets) an environment variable until the sandbox ends.
  void set_env(const char* name, const char* value);
  // Makes the folder behind the variable "not determined" (set to the empty text).
  void forget(const char* variable) { set_env(variable, ""); }

  // Writes the registry file: `body` follows the export header line.
  void write_registry(std::string_view body) const;

 private:
  platform::Path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Small file helpers for fixtures.
void write_file(const platform::Path& path, std::string_view bytes);
std::string read_file(const platform::Path& path);

}  // namespace brelvix::testing
