#include "support/stand_in_program.h"

#include <filesystem>

#include "support/sandbox.h"

namespace brelvix::testing {

void write_stand_in_program(const platform::Path& path) {
  write_file(path, "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The record is $0 and each argument, every one ended by a NUL; written under
// another name first, so that a reader never sees half of it.
void write_recording_program(const platform::Path& path) {
  write_file(path,
             "#!/bin/sh\n"
             "printf '%s\\0' \"$0\" \"$@\" > \"$BRELVIX_RECORD_TO.part\" &&\n"
             "  mv \"$BRELVIX_RECORD_TO.part\" \"$BRELVIX_RECORD_TO\"\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::optional<RecordedStart> parse_recorded_start(const std::vector<std::string>& texts) {
  if (texts.empty()) return std::nullopt;
  return RecordedStart{texts.front(), {texts.begin() + 1, texts.end()}};
}

}  // namespace brelvix::testing
