/*
 * Deletes the folder cep_cache under the temporary-files folder, with all its content, and returns
 * a message for the user. A missing folder is a success with its own message. An unknown temp
 * folder or a failed removal is an error, and only the removal failure is also logged.
 */
#include "installer/cep_cache.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "installer/paths.h"
#include "logging/log.h"
#include "platform/known_folders.h"
#include "platform/system_error.h"

namespace brelvix::installer {

std::expected<std::string, std::string> clear_cep_cache_dir() {
  std::optional<platform::Path> temp = platform::temp_dir();
  // Windows always names a temporary folder; here the environment may not.
  if (!temp) return std::unexpected(std::string("Could not determine TEMP directory"));
  // The tests expect a temp path ending in a separator to join without doubling it.
  const platform::Path cache = platform::join(*temp, "cep_cache");
  log::info(kLogTarget, "Clearing CEP cache at: {}", platform::path_to_text(cache));

  if (!platform::path_exists(cache)) {
    log::info(kLogTarget, "CEP cache directory does not exist, nothing to clear");
    return std::string("CEP cache directory does not exist. Nothing to clear.");
  }

  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing; the tests show a file
  // that cannot be deleted stays in place.
  std::filesystem::remove_all(cache, ec);
  if (ec) {
    std::string error = platform::os_error(ec).message();
    log::error(kLogTarget, "Failed to clear CEP cache: {}", error);
    return std::unexpected(fmt::format("Failed to clear CEP cache: {}", error));
  }
  log::info(kLogTarget, "CEP cache cleared successfully");
  return std::string(
      "CEP browser cache cleared successfully. Please restart Illustrator for changes to take "
      "effect.");
}

}  // namespace brelvix::installer
