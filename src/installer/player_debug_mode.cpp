/*
 * Writes PlayerDebugMode="1" under each CSXS key of the current user, in kCsxsKeys order, and logs
 * the outcome for every key.
 */
#include "installer/player_debug_mode.h"

#include "installer/paths.h"
#include "logging/log.h"
#include "platform/registry.h"

namespace brelvix::installer {

void enable_player_debug_mode() {
  namespace registry = platform::registry;
  for (std::string_view key_path : kCsxsKeys) {
    platform::OsResult<registry::Key> key =
        registry::create_key(registry::Root::CurrentUser, key_path);
    if (!key) {
      log::debug(kLogTarget, "Failed to create/open registry key {}: {}", key_path,
                 key.error().message());
      // An unopenable key is logged only at debug level and skipped, so one failing key never
      // stops the others; nothing is returned to the caller either way.
      continue;
    }
    platform::OsResult<void> set = key->set_string_value("PlayerDebugMode", "1");
    if (!set) {
      log::warn(kLogTarget, "Failed to set PlayerDebugMode for {}: {}", key_path,
                set.error().message());
    } else {
      log::info(kLogTarget, "Set PlayerDebugMode=1 for {}", key_path);
    }
  }
}

}  // namespace brelvix::installer
