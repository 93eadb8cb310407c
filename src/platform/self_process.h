#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Ends the process with `code` at once, from any thread: no exit handlers or
// static destructors run under threads that may still be at work.
[[noreturn]] void exit_now(int code);

// The operating system and processor the program was built for, as update
// manifests name them: "windows", "linux"; "x86_64", "aarch64".
std::string_view target_os();
std::string_view target_arch();

// The installer kind that the packager marked in the program file ("nsis"),
// or nothing for a program file that no installer put in place.
std::optional<std::string> installer_kind();

}  // namespace brelvix::platform
