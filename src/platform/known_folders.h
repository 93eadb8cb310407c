#pragma once

#include <optional>

#include "platform/paths.h"

namespace brelvix::platform {

enum class KnownFolder {
  LocalAppData,    // FOLDERID_LocalAppData
  RoamingAppData,  // FOLDERID_RoamingAppData
  Desktop,         // FOLDERID_Desktop
};

// The folder's path, or nothing when the system cannot name it.
std::optional<Path> known_folder(KnownFolder folder);

// The system's temporary-files folder, or nothing when it cannot be named.
std::optional<Path> temp_dir();

}  // namespace brelvix::platform
