/*
 * Uninstalls the plug-in by deleting each entry of the CEP extensions folder that
 * match_plugin_folder reports as a plug-in folder. Failures come back as text, and removal
 * failures are logged at Error; a missing extensions folder counts as success.
 */
#include "installer/removal.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "installer/paths.h"
#include "installer/status.h"
#include "logging/log.h"

namespace brelvix::installer {

std::string remove_plugin_dir_error(const platform::OsError& error) {
  std::string text = fmt::format("Failed to remove plugin directory: {}", error.message());
  log::error(kLogTarget, "{}", text);
  return text;
}

std::expected<void, std::string> remove_plugin_dirs() {
  log::info(kLogTarget, "Starting plugin uninstallation");
  std::expected<platform::Path, std::string> dir = extensions_dir();
  if (!dir) return std::unexpected(dir.error());
  if (!platform::path_exists(*dir)) {
    log::info(kLogTarget, "Extensions directory does not exist, nothing to uninstall");
    return {};
  }

  std::expected<std::vector<platform::Path>, std::string> entries = extension_entries(*dir);
  if (!entries) return std::unexpected(entries.error());
  for (const platform::Path& folder : *entries) {
    // Any other match result leaves the entry in place.
    if (match_plugin_folder(folder) != FolderMatch::Plugin) continue;
    log::info(kLogTarget, "Removing plugin directory: {}", platform::path_to_text(folder));
    std::error_code removal;
    // The error_code overload reports rather than throws; the first failure ends the loop, with
    // earlier folders already gone and later ones untouched.
    std::filesystem::remove_all(folder, removal);
    if (removal)
      return std::unexpected(remove_plugin_dir_error(platform::os_error(removal)));
  }

  log::info(kLogTarget, "Plugin uninstallation completed");
  return {};
}

}  // namespace brelvix::installer
