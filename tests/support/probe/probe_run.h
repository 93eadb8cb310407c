#pragma once

// Running the probe program (BRELVIX_APP_PROBE, a compile definition of the
// tests that use it) and reading what the start wrote.

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "platform/process.h"
#include "platform/self_process.h"
#include "support/sandbox.h"
#include "support/system_facts.h"

namespace brelvix::testing {

// The logger and LOG_FILE_PATH are set once per process, so each start runs
// in a fresh process of its own, whatever this one has set up before.
struct ProbeRun {
  int exit_code = -1;
  std::string output;  // standard output and error
};

// The probe program: BRELVIX_APP_PROBE, a path of its own or a name beside
// the running test program.
inline platform::Path probe_program() {
  auto self = platform::current_program_file();
  if (!self) throw std::runtime_error("no program path: " + self.error().message());
  return self->parent_path() / BRELVIX_APP_PROBE;
}

inline ProbeRun probe(const std::string& mode) {
  const std::string program = platform::path_to_text(probe_program());
  auto run = platform::run_captured(program, {mode});
  if (!run) {
    ADD_FAILURE() << "cannot start " << program << ": " << run.error().message();
    return {};
  }
  return {run->exit_code, run->standard_output};
}

inline platform::Path log_folder(const Sandbox& sandbox) {
  return sandbox.local_app_data() / "ZerozovAdidodAdozuziro/logs";
}

// One banner line, for the system the program is built for as the machine
// itself tells it ("windows" and "x86_64" there).
inline const std::regex& banner_line() {
  static const std::regex banner(fmt::format(
      R"(\[\d{{4}}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{{3}}\] \[INFO\] qbauzlc_jqecrj_installer: Brelvix Plugin Installer v0\.0\.54 starting \(os={}, arch={}\)\n)",
      system_facts().os, system_facts().arch));
  return banner;
}

}  // namespace brelvix::testing
