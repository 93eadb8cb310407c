#pragma once

// Which of the framework's own commands a page may call.

#include <string_view>

#include "framework/context.h"

namespace brelvix::framework {

// True for names of the framework's own commands ("plugin:{plug-in}|{command}").
bool is_framework_command(std::string_view command);

// Allowed when a grant names the command for a pattern matching the window's
// label and, for local-only grants, the call comes from the built-in page.
// The refusal is "Command {} not allowed by ACL".
Result<void> check_command(const Permissions& permissions, std::string_view command,
                           std::string_view window_label, bool local);

}  // namespace brelvix::framework
