#pragma once

#include <string>
#include <vector>

namespace brelvix::testing {

// Captures what the program logs from now on. The first capture in the process
// installs the file logger (the facade takes one logger per process) with the
// maximum level Debug. Records go to the log file of the current environment
// (installer.log below LOCALAPPDATA), so create it after the test's Sandbox.
class LogCapture {
 public:
  LogCapture();

  // The log lines written since the capture began, line feeds removed.
  std::vector<std::string> lines() const;

  // The messages of those lines: "[LEVEL] target: message" without the time.
  std::vector<std::string> records() const;

  // True when some record equals "[LEVEL] target: message" exactly.
  bool has(const std::string& level, const std::string& target, const std::string& message) const;

 private:
  std::string path_;
  size_t mark_ = 0;
};

}  // namespace brelvix::testing
