/*
 * Runs /usr/bin/python3 with the given arguments and returns its exit code and standard output,
 * throwing when it cannot start; python_path passes paths as their platform text.
 */
#include "support/python.h"

#include <stdexcept>

#include "platform/process.h"

namespace brelvix::testing {

PythonRun run_python(const std::vector<std::string>& args) {
  auto run = platform::run_captured("/usr/bin/python3", args);
  if (!run) {
    throw std::runtime_error("/usr/bin/python3 is needed (Debian package python3): " +
                             run.error().message());
  }
  return {run->exit_code, run->standard_output};
}

std::string python_path(const platform::Path& path) { return platform::path_to_text(path); }

}  // namespace brelvix::testing
