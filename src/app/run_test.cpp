/*
 * Checks in a probe child process that run, with no display available, exits with 101 and the
 * build failure text, after start_log has already written its banner.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/probe/probe_run.h"
#include "support/sandbox.h"

namespace brelvix::app {
namespace {

// GDK_BACKEND is forced to x11 and both display variables are forgotten, so the build fails; a log
// that is exactly one banner line shows the log started before the build.
TEST(Run, WithoutADisplayTheApplicationCannotBeBuilt) {
  testing::Sandbox sandbox;
  sandbox.set_env("GDK_BACKEND", "x11");
  sandbox.forget("DISPLAY");
  sandbox.forget("WAYLAND_DISPLAY");
  testing::ProbeRun started = testing::probe("run");
  EXPECT_EQ(started.exit_code, 101);
  EXPECT_TRUE(started.output.starts_with("failed to run Brelvix Plugin Installer: "))
      << started.output;
  std::string now = testing::read_file(testing::log_folder(sandbox) / "installer.log");
  EXPECT_TRUE(std::regex_match(now, testing::banner_line())) << now;
}

}  // namespace
}  // namespace brelvix::app
