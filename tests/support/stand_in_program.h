#pragma once

#include "platform/paths.h"

namespace brelvix::testing {

// Puts a program at `path` that the system can start and that ends at once:
// a shell script here, a small Windows program for Windows.
void write_stand_in_program(const platform::Path& path);

}  // namespace brelvix::testing
