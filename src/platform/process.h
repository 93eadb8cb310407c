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

// Runs a program, waits for it and returns what it wrote to standard output.
// Never goes through a shell. Windows starts only a program named by its full
// path (a bare name would be looked for in this program's own folder and the
// current one first); here a name without a slash is looked up on PATH.
OsResult<CapturedOutput> run_captured(const std::string& program,
                                      const std::vector<std::string>& args);

struct CommandLine {
  std::string program;
  std::vector<std::string> args;
};

// Hands a URL to the system's default handler for its scheme (the browser
// for https) without waiting for it: xdg-open here, the shell's association
// on Windows. The caller decides which URLs may be opened.
OsResult<void> open_with_default_handler(const std::string& url);

// The command whose output names the operating system's version: the system
// folder's cmd.exe with "/C" "ver" on Windows, "uname" "-srvm" here.
CommandLine os_version_command();

}  // namespace brelvix::platform
