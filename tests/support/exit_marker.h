#pragma once

#include "platform/paths.h"

namespace brelvix::testing {

// Registers an exit handler that creates `path` when it runs: a death test's
// child calls it, and the parent tells by the file whether the child ended
// through the exit handlers (and so the static destructors) or past them.
void create_file_on_exit(const platform::Path& path);

}  // namespace brelvix::testing
