#pragma once

#include "platform/paths.h"
#include "platform/system_error.h"

namespace brelvix::platform {

// The file the running program was started from. When that file has been
// replaced since, this is still its path (now naming the new file).
OsResult<Path> current_program_file();

// Replaces the running process with a fresh start of `program`, given the
// arguments this process was started with and its environment. Handles the
// process holds are not passed on. Returns only when the start fails.
OsError restart_as(const Path& program);

}  // namespace brelvix::platform
