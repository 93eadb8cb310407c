#include "app/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include <fmt/format.h>

#include "logging/file_logger.h"
#include "platform/process.h"
#include "platform/self_process.h"
#include "support/sandbox.h"

namespace brelvix::app {
namespace {

namespace fs = std::filesystem;

// The logger and LOG_FILE_PATH are set once per process, so each start runs
// in a fresh process of its own, whatever this one has set up before.
struct ProbeRun {
  int exit_code = -1;
  std::string output;  // standard output and error
};

ProbeRun probe(const std::string& mode) {
  auto run = platform::run_captured(BRELVIX_APP_PROBE, {mode});
  if (!run) {
    ADD_FAILURE() << "cannot start " << BRELVIX_APP_PROBE << ": " << run.error().message();
    return {};
  }
  return {run->exit_code, run->standard_output};
}

fs::path log_folder(const testing::Sandbox& sandbox) {
  return sandbox.local_app_data() / "ZerozovAdidodAdozuziro/logs";
}

// The system the program is built for: "linux" and the machine's processor here.
const std::regex kBanner(fmt::format(
    R"(\[\d{{4}}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{{3}}\] \[INFO\] qbauzlc_jqecrj_installer: Brelvix Plugin Installer v0\.0\.54 starting \(os={}, arch={}\)\n)",
    platform::target_os(), platform::target_arch()));

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

TEST(StartLog, ALogOfExactlyTheLimitKeepsItsName) {
  testing::Sandbox sandbox;
  std::string old(2'097'152, 'a');
  testing::write_file(log_folder(sandbox) / "installer.log", old);
  EXPECT_EQ(probe("start-log").exit_code, 0);
  EXPECT_FALSE(fs::exists(log_folder(sandbox) / "installer.log.old"));
  std::string now = testing::read_file(log_folder(sandbox) / "installer.log");
  ASSERT_GT(now.size(), old.size());
  EXPECT_EQ(now.substr(0, old.size()), old);
  EXPECT_TRUE(std::regex_match(now.substr(old.size()), kBanner)) << now.substr(old.size());
}

TEST(StartLog, ALogAboveTheLimitIsMovedAside) {
  testing::Sandbox sandbox;
  std::string old(2'097'153, 'b');
  testing::write_file(log_folder(sandbox) / "installer.log", old);
  testing::write_file(log_folder(sandbox) / "installer.log.old", "older generation\n");
  EXPECT_EQ(probe("start-log").exit_code, 0);
  EXPECT_EQ(testing::read_file(log_folder(sandbox) / "installer.log.old"), old);
  std::string now = testing::read_file(log_folder(sandbox) / "installer.log");
  EXPECT_TRUE(std::regex_match(now, kBanner)) << now;
}

TEST(StartLog, CreatesTheFolderAndEachStartAddsOneBanner) {
  testing::Sandbox sandbox;
  EXPECT_EQ(probe("start-log").exit_code, 0);
  EXPECT_EQ(probe("start-log").exit_code, 0);
  std::string now = testing::read_file(log_folder(sandbox) / "installer.log");
  std::string first = first_line(now);
  EXPECT_TRUE(std::regex_match(first, kBanner)) << now;
  EXPECT_TRUE(std::regex_match(now.substr(first.size()), kBanner)) << now;
}

TEST(StartLog, WithoutLocalAppDataNothingIsWritten) {
  testing::Sandbox sandbox;
  sandbox.forget("LOCALAPPDATA");
  sandbox.set_env("XDG_DATA_HOME", (sandbox.root() / "xdg").c_str());
  sandbox.set_env("HOME", (sandbox.root() / "home").c_str());
  ProbeRun quiet = probe("start-log-quiet");
  EXPECT_EQ(quiet.exit_code, 0) << quiet.output;
  for (const auto& entry : fs::recursive_directory_iterator(sandbox.root())) {
    EXPECT_FALSE(entry.is_regular_file() &&
                 entry.path().filename().string().starts_with("installer"))
        << entry.path();
    EXPECT_NE(entry.path().filename(), "ZerozovAdidodAdozuziro");
  }
}

TEST(Run, WithoutADisplayTheApplicationCannotBeBuilt) {
  testing::Sandbox sandbox;
  sandbox.set_env("GDK_BACKEND", "x11");
  sandbox.forget("DISPLAY");
  sandbox.forget("WAYLAND_DISPLAY");
  ProbeRun started = probe("run");
  EXPECT_EQ(started.exit_code, 101);
  EXPECT_TRUE(started.output.starts_with("failed to run Brelvix Plugin Installer: "))
      << started.output;
  std::string now = testing::read_file(log_folder(sandbox) / "installer.log");
  EXPECT_TRUE(std::regex_match(now, kBanner)) << now;
}

}  // namespace
}  // namespace brelvix::app
