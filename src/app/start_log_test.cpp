/*
 * Runs start_log in probe child processes inside a sandbox and then inspects the log folder: the
 * rotation boundary, the replacement of an older rotated file, the layout created on a first
 * start, and that nothing is written when no local application-data folder is found. kBanner
 * matches one whole banner line.
 */
#include "app/start_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/probe/probe_run.h"
#include "support/sandbox.h"

namespace brelvix::app {
namespace {

namespace fs = std::filesystem;

using testing::log_folder;
using testing::probe;
using testing::ProbeRun;
const std::regex& kBanner = testing::banner_line();

// Keeps the newline in the result; with no newline, find gives npos, npos + 1 wraps to 0 and the
// result is empty.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

// 2,097,152 bytes equals kRotationLimit and is not above it, so no .old file appears and the
// banner is appended after the old text.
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

// One byte over the limit: the rename replaces the existing installer.log.old, and the new
// installer.log holds only the new banner.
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

// Two starts append two banners to the same file; the walk marks directories with a trailing slash
// and the paths are sorted, so the expected list must match exactly and in order.
TEST(StartLog, CreatesTheFolderAndEachStartAddsOneBanner) {
  testing::Sandbox sandbox;
  EXPECT_EQ(probe("start-log").exit_code, 0);
  EXPECT_EQ(probe("start-log").exit_code, 0);
  std::string now = testing::read_file(log_folder(sandbox) / "installer.log");
  std::string first = first_line(now);
  EXPECT_TRUE(std::regex_match(first, kBanner)) << now;
  EXPECT_TRUE(std::regex_match(now.substr(first.size()), kBanner)) << now;

  // The fixed piece names two folders, whichever separator stands between them.
  std::vector<std::string> made;
  for (const auto& entry : fs::recursive_directory_iterator(sandbox.local_app_data())) {
    made.push_back(entry.path().lexically_relative(sandbox.local_app_data()).generic_string() +
                   (entry.is_directory() ? "/" : ""));
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made,
            (std::vector<std::string>{"ZerozovAdidodAdozuziro/", "ZerozovAdidodAdozuziro/logs/",
                                      "ZerozovAdidodAdozuziro/logs/installer.log"}));
}

// LOCALAPPDATA is forgotten and XDG_DATA_HOME and HOME point inside the sandbox root; a walk of
// the whole root must find no installer file and no ZerozovAdidodAdozuziro folder.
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
