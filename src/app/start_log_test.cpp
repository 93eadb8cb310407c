#include "app/start_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/probe/probe_run.h"
#include "support/sandbox.h"

namespace brelvix::app {
namespace {

namespace fs = std::filesystem;

using testing::log_folder;
using testing::probe;
using testing::ProbeRun;
const std::regex& kBanner = testing::banner_line();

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
  sandbox.set_env("XDG_DATA_HOME", (sandbox.root() / "xdg").string().c_str());
  sandbox.set_env("HOME", (sandbox.root() / "home").string().c_str());
  ProbeRun quiet = probe("start-log-quiet");
  EXPECT_EQ(quiet.exit_code, 0) << quiet.output;
  for (const auto& entry : fs::recursive_directory_iterator(sandbox.root())) {
    EXPECT_FALSE(entry.is_regular_file() &&
                 entry.path().filename().string().starts_with("installer"))
        << entry.path();
    EXPECT_NE(entry.path().filename(), "ZerozovAdidodAdozuziro");
  }
}

}  // namespace
}  // namespace brelvix::app
