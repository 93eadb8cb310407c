#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/temp_folder.h"
#include "support/sandbox.h"

namespace brelvix::platform {
namespace {

using brelvix::testing::Sandbox;

TEST(Paths, JoinAddsOneSeparatorAndKeepsThePiece) {
  EXPECT_EQ(join("/a", "Adobe/CEP/extensions").native(), "/a/Adobe/CEP/extensions");
  EXPECT_EQ(join("/a/", "b").native(), "/a/b");
  EXPECT_EQ(join("", "b").native(), "b");
  EXPECT_EQ(join("/a", "x\\y").native(), "/a/x\\y");
}

TEST(Paths, TextReplacesInvalidSequences) {
  EXPECT_EQ(path_to_text(Path("/tmp/caf\xC3\xA9")), "/tmp/caf\xC3\xA9");
  EXPECT_EQ(path_to_text(Path("/tmp/bad\xFF")), "/tmp/bad\xEF\xBF\xBD");
}

TEST(Paths, ExistenceFollowsLinksAndCountsFailuresAsAbsent) {
  Sandbox sandbox;
  Path file = sandbox.root() / "file";
  testing::write_file(file, "x");
  std::filesystem::create_symlink(file, sandbox.root() / "link");
  std::filesystem::create_symlink(sandbox.root() / "gone", sandbox.root() / "dangling");
  std::filesystem::create_symlink(sandbox.temp(), sandbox.root() / "dirlink");
  EXPECT_TRUE(path_exists(file));
  EXPECT_TRUE(path_exists(sandbox.root() / "link"));
  EXPECT_FALSE(path_exists(sandbox.root() / "dangling"));
  EXPECT_FALSE(path_exists(file / "below-a-file"));
  EXPECT_FALSE(platform::is_directory(file));
  EXPECT_TRUE(platform::is_directory(sandbox.root() / "dirlink"));
}

TEST(Paths, FixedWindowsPathsLandBelowTheDriveRoot) {
  Sandbox sandbox;
  EXPECT_EQ(fixed_windows_path("C:\\Program Files\\Adobe"),
            sandbox.drive_c() / "Program Files/Adobe");
  EXPECT_EQ(fixed_windows_path("C:\\Temp"), sandbox.drive_c() / "Temp");
}

TEST(Paths, WindowsPathsOnDriveCNameFilesBelowTheDriveRoot) {
  Sandbox sandbox;
  struct Case {
    std::string_view text;
    Path local;
  } cases[] = {
      {R"(C:\Program Files\Adobe\Adobe Illustrator 2025)",
       sandbox.drive_c() / "Program Files/Adobe/Adobe Illustrator 2025"},
      {R"(c:\Program Files\Adobe\)", sandbox.drive_c() / "Program Files/Adobe/"},
      {"C:/Program Files/Adobe", sandbox.drive_c() / "Program Files/Adobe"},
      // Not on drive C:, or not a Windows path at all: taken as they are.
      {R"(D:\Adobe)", Path(R"(D:\Adobe)")},
      {"C:relative", Path("C:relative")},
      {"/opt/Adobe Illustrator 2025", Path("/opt/Adobe Illustrator 2025")},
      {"Illustrator.exe", Path("Illustrator.exe")},
  };
  for (const Case& c : cases) EXPECT_EQ(local_path(c.text), c.local) << c.text;
}

TEST(KnownFolders, ComeFromTheEnvironmentAndCanBeUndetermined) {
  Sandbox sandbox;
  EXPECT_EQ(known_folder(KnownFolder::LocalAppData), sandbox.local_app_data());
  EXPECT_EQ(known_folder(KnownFolder::RoamingAppData), sandbox.roaming_app_data());
  EXPECT_EQ(known_folder(KnownFolder::Desktop), sandbox.desktop());
  EXPECT_EQ(temp_dir(), sandbox.temp());

  sandbox.forget("APPDATA");
  sandbox.forget("XDG_DESKTOP_DIR");
  sandbox.forget("TMP");
  EXPECT_EQ(known_folder(KnownFolder::RoamingAppData), std::nullopt);
  EXPECT_EQ(known_folder(KnownFolder::Desktop), std::nullopt);
  EXPECT_EQ(temp_dir(), std::nullopt);

  sandbox.set_env("LOCALAPPDATA", nullptr);
  sandbox.set_env("XDG_DATA_HOME", nullptr);
  sandbox.set_env("HOME", "/home/someone");
  EXPECT_EQ(known_folder(KnownFolder::LocalAppData), Path("/home/someone/.local/share"));
}

TEST(TempFolderTest, IsFreshNamedAndRemovedWithItsContent) {
  Sandbox sandbox;
  Path kept;
  {
    auto a = TempFolder::create();
    auto b = TempFolder::create();
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_NE(a->path(), b->path());
    EXPECT_EQ(a->path().parent_path(), sandbox.temp());
    std::string name = a->path().filename().string();
    ASSERT_EQ(name.size(), 10u);
    EXPECT_TRUE(name.starts_with(".tmp"));
    for (char c : name.substr(4)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    testing::write_file(a->path() / "plugin.zxp", "data");
    std::filesystem::create_directories(a->path() / "sub/deeper");
    kept = a->path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempFolderTest, FailsWithTheSystemErrorWhenTheParentIsMissing) {
  Sandbox sandbox;
  auto folder = TempFolder::create_in(sandbox.root() / "missing");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(), "No such file or directory (os error 2)");
}

TEST(Process, CapturesStandardOutputWithoutAShell) {
  auto out = run_captured("printf", {"%s|", "a b", "$HOME;echo x"});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->standard_output, "a b|$HOME;echo x|");
  EXPECT_EQ(out->exit_code, 0);

  auto missing = run_captured("brelvix-no-such-program", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ENOENT);

  auto version = run_captured(os_version_command().program, os_version_command().args);
  ASSERT_TRUE(version.has_value());
  EXPECT_FALSE(version->standard_output.empty());
}

TEST(Process, StartsDetachedAndLeavesNoZombie) {
  Sandbox sandbox;
  Path marker = sandbox.root() / "ran";
  Path script = sandbox.root() / "prog.sh";
  testing::write_file(script, "#!/bin/sh\necho \"$#:$1\" > \"" + marker.string() + "\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ASSERT_TRUE(start_detached(script, {"arg one"}).has_value());
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(testing::read_file(marker), "1:arg one\n");
  // The background reaper collects the child: soon this process has no child
  // left, not even a zombie. WNOWAIT looks without reaping it ourselves.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    siginfo_t info{};
    gone = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the child was not reaped";

  auto missing = start_detached(sandbox.root() / "absent.exe", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

TEST(SystemError, NamesTheMessageAndTheCode) {
  EXPECT_EQ(system_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(system_error_text(13), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace brelvix::platform
