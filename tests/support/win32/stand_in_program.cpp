#include "support/stand_in_program.h"

#include <filesystem>

#include "support/win32/fixtures.h"

namespace brelvix::testing {

// The process tests' program: with nothing to record to, it ends at once.
void write_stand_in_program(const platform::Path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(win32::record_command_line_program(), path,
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace brelvix::testing
