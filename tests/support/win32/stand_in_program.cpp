#include "support/stand_in_program.h"

#include <filesystem>

#include "support/win32/fixtures.h"

namespace brelvix::testing {

// The process tests' program: with nothing to record to, it ends at once.
void write_stand_in_program(const platform::Path& path) { write_recording_program(path); }

void write_recording_program(const platform::Path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(win32::record_command_line_program(), path,
                             std::filesystem::copy_options::overwrite_existing);
}

// The program writes "line", its command line, "crt <n>" and the n arguments
// the C runtime read, each text ended by a NUL (then more that is not needed
// here).
std::optional<RecordedStart> parse_recorded_start(const std::vector<std::string>& texts) {
  if (texts.size() < 3 || texts[0] != "line" || !texts[2].starts_with("crt ")) return std::nullopt;
  const std::string& line = texts[1];
  // argv[0] as the C runtime takes it: up to the closing quote when the line
  // begins with one, else up to the first blank; no escapes.
  RecordedStart start;
  if (line.starts_with('"')) {
    start.program = line.substr(1, line.find('"', 1) - 1);
  } else {
    start.program = line.substr(0, line.find_first_of(" \t"));
  }
  const std::size_t count = std::stoul(texts[2].substr(4));
  if (texts.size() < 3 + count) return std::nullopt;
  start.args.assign(texts.begin() + 3, texts.begin() + 3 + static_cast<std::ptrdiff_t>(count));
  return start;
}

}  // namespace brelvix::testing
