/*
 * Builds the per-user CEP extensions path from the roaming application data folder, and the
 * plug-in's own folder below it; each failure comes back as text.
 */
#include "installer/paths.h"

#include "platform/known_folders.h"

namespace brelvix::installer {

std::expected<platform::Path, std::string> extensions_dir() {
  std::optional<platform::Path> roaming =
      platform::known_folder(platform::KnownFolder::RoamingAppData);
  if (!roaming) return std::unexpected(std::string("Could not determine APPDATA directory"));
  return platform::join(*roaming, "Adobe/CEP/extensions");
}

std::expected<platform::Path, std::string> plugin_dir() {
  std::expected<platform::Path, std::string> dir = extensions_dir();
  // The error text passes through unchanged, so both functions fail with the same message.
  if (!dir) return std::unexpected(dir.error());
  return platform::join(*dir, kBundleId);
}

}  // namespace brelvix::installer
