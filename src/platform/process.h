#pragma once

#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/system_error.h"

namespace brelvix::platform {

// Starts a program with the given arguments, the program's environment,
// current folder and standard handles, and does not wait for it. Never goes
// through a shell. The child is reaped in the background: no zombie is left.
OsResult<void> start_detached(const Path& program, const std::vector<std::string>& args);

struct CapturedOutput {
  std::string standard_output;  // the bytes as written
  int exit_code = 0;            // -1 when the program did not exit normally
};

// Runs a program (looked up on PATH when the name has no separator), waits for
// it and returns what it wrote to standard output. Never goes through a shell.
OsResult<CapturedOutput> run_captured(const std::string& program,
                                      const std::vector<std::string>& args);

struct CommandLine {
  std::string program;
  std::vector<std::string> args;
};

// The command whose output names the operating system's version:
// "cmd" "/C" "ver" on Windows, "uname" "-srvm" here.
CommandLine os_version_command();

}  // namespace brelvix::platform
