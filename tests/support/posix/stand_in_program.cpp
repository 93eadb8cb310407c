#include "support/stand_in_program.h"

#include <filesystem>

#include "support/sandbox.h"

namespace brelvix::testing {

void write_stand_in_program(const platform::Path& path) {
  write_file(path, "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace brelvix::testing
