#pragma once

#include <expected>
#include <string>

#include "platform/system_error.h"

namespace brelvix::installer {

// Removes every folder of the extensions folder that is a plug-in folder,
// whatever its name. Stops at the first folder that cannot be removed.
std::expected<void, std::string> remove_plugin_dirs();

// "Failed to remove plugin directory: {}", logged at Error before it is returned.
std::string remove_plugin_dir_error(const platform::OsError& error);

}  // namespace brelvix::installer
