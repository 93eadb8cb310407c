#pragma once

#include <string>
#include <vector>

#include "platform/paths.h"

namespace brelvix::testing {

struct PythonRun {
  int exit_code = -1;
  std::string standard_output;
};

// Runs the system's Python (/usr/bin/python3, as Debian installs it) with
// `args` and waits for it. Throws, naming python3, when it cannot be started.
// Under Wine it is the Linux program, started through Wine.
PythonRun run_python(const std::vector<std::string>& args);

// A path as that Python names it: the Linux path of a Windows path under Wine.
std::string python_path(const platform::Path& path);

}  // namespace brelvix::testing
