/*
 * Decides which of the framework's own commands a page may call. A name counts as such a command
 * when it has the "plugin:" prefix and a '|' anywhere after it.
 */
#include "framework/acl.h"

#include <fmt/format.h>

namespace brelvix::framework {

bool is_framework_command(std::string_view command) {
  return command.starts_with("plugin:") && command.find('|') != std::string_view::npos;
}

Result<void> check_command(const Permissions& permissions, std::string_view command,
                           std::string_view window_label, bool local) {
  // The first grant matching name, window and origin allows the call. An empty grant list refuses
  // every framework command.
  for (const Grant& grant : permissions.grants) {
    if (grant.command != command) continue;
    if (!glob_match(grant.window_pattern, window_label)) continue;
    if (grant.local_only && !local) continue;
    return {};
  }
  return std::unexpected(fmt::format("Command {} not allowed by ACL", command));
}

}  // namespace brelvix::framework
