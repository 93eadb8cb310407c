#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brelvix::testing {

// Reads what the program logs. The first capture in a process installs the
// FileLogger as the one logger (maximum level Debug) writing to a log file of
// its own; each capture then sees only the lines written after it was made.
class LogCapture {
 public:
  LogCapture();

  // Each line written since the capture was made, without its time stamp:
  // "[INFO] qbauzlc_jqecrj_installer::api: Fetching latest plugin version from API".
  std::vector<std::string> lines() const;

  // The same, only the lines of `target`, as "[LEVEL] message".
  std::vector<std::string> lines_of(const std::string& target) const;

 private:
  std::uintmax_t mark_ = 0;
};

}  // namespace brelvix::testing
