#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace brelvix::testing {

// Puts a program at `path` that the system can start and that ends at once:
// a shell script here, a small Windows program for Windows.
void write_stand_in_program(const platform::Path& path);

// How a recording stand-in was started: its own name for itself (argv[0], as
// the system's usual parsing reads it from the command line on Windows) and
// its arguments.
struct RecordedStart {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const RecordedStart&) const = default;
};

// The environment variable that names the file a recording stand-in writes.
inline constexpr const char* kRecordToVariable = "BRELVIX_RECORD_TO";

// Puts a program at `path` that, when started, writes how it was started to
// the file named by kRecordToVariable (whole or not at all), then ends.
void write_recording_program(const platform::Path& path);

// Waits a while for a recording stand-in, started without waiting for it, to
// write `record`; nothing when it did not.
std::optional<RecordedStart> wait_for_recorded_start(const platform::Path& record);

// What a record says, given its texts (each ended by a NUL in the file) as
// this platform's recording program writes them.
std::optional<RecordedStart> parse_recorded_start(const std::vector<std::string>& texts);

}  // namespace brelvix::testing
