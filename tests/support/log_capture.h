#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brelvix::testing {

// Installs FileLogger as the process-wide logger at level Debug, once per
// process (the facade takes one logger only). Records then go to the log file
// below the current LOCALAPPDATA, so a Sandbox gives each test its own.
void install_file_logger();

// Reads what the file log received after the moment the capture was made.
// Make it after the Sandbox, so that both name the same log file.
class LogCapture {
 public:
  LogCapture();

  // Each new line without its time stamp and line feed: "[INFO] target: message".
  std::vector<std::string> records() const;

  // The records whose target is `target`.
  std::vector<std::string> records_of(std::string_view target) const;

  // The same as records(); and those of `target` as "[LEVEL] message".
  std::vector<std::string> lines() const { return records(); }
  std::vector<std::string> lines_of(std::string_view target) const;

  // True when some record is exactly "[LEVEL] target: message".
  bool has(std::string_view level, std::string_view target, std::string_view message) const;

 private:
  std::uintmax_t mark_ = 0;
};

}  // namespace brelvix::testing
