// The version command hidden by PATH: Windows finds cmd.exe in the system
// folder whatever PATH says.

#include <gtest/gtest.h>

#include "diagnostics/diagnostics.h"
#include "logging/log.h"
#include "support/sandbox.h"

namespace brelvix::diagnostics {
namespace {

TEST(ReportPosix, AVersionCommandThatCannotRunGivesUnknown) {
  testing::Sandbox sandbox;
  sandbox.set_env("PATH", "/nonexistent");
  DiagnosticInfo info = collect_diagnostic_info();
  EXPECT_EQ(info.os_version, "unknown");
  const std::string report = build_report(info, timefmt::Clock::now());
  EXPECT_NE(report.find("\nOS: linux unknown\nArchitecture: "), std::string::npos) << report;
}

}  // namespace
}  // namespace brelvix::diagnostics
