// The posix backend's paths, folders from the environment, posix_spawn and
// strerror texts.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system_error.h"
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

// Here a folder may hold names that differ only in letter case, which Windows
// never has: the name as written wins, else the first in byte order.
TEST(Paths, OfNamesDifferingOnlyInCaseTheExactThenTheFirstInByteOrderIsTaken) {
  Sandbox sandbox;
  const Path adobe = sandbox.drive_c() / "Program Files/Adobe";
  for (std::string_view name : {"adobe illustrator 2024", "ADOBE Illustrator 2024",
                                "Adobe Illustrator 2024", "Adobe ILLUSTRATOR 2024"}) {
    std::filesystem::create_directories(adobe / name);
  }
  EXPECT_EQ(local_path(R"(C:\Program Files\Adobe\Adobe Illustrator 2024)"),
            adobe / "Adobe Illustrator 2024");
  EXPECT_EQ(local_path(R"(C:\Program Files\Adobe\adobe illustrator 2024\)"),
            adobe / "adobe illustrator 2024/");
  EXPECT_EQ(local_path(R"(C:\Program Files\Adobe\ADOBE ILLUSTRATOR 2024)"),
            adobe / "ADOBE Illustrator 2024");
  // Below a folder found by its case, the rest is looked up again; what is
  // found nowhere keeps the case it was given in.
  std::filesystem::create_directories(adobe / "ADOBE Illustrator 2024/Support Files");
  EXPECT_EQ(local_path(R"(C:\program files\adobe\adobe ILLUSTRATOR 2024\support files\Missing\x)"),
            adobe / "ADOBE Illustrator 2024/Support Files/Missing/x");
}

// Folders from the environment lie outside drive C: and keep this system's
// case-sensitive names, and so does the drive root itself.
TEST(Paths, NamesOutsideDriveCKeepTheirLetterCase) {
  Sandbox sandbox;
  testing::write_file(sandbox.local_app_data() / "Logs/installer.log", "x");
  testing::write_file(sandbox.drive_c() / "Temp/file.txt", "x");
  EXPECT_TRUE(path_exists(sandbox.local_app_data() / "Logs/installer.log"));
  EXPECT_FALSE(path_exists(sandbox.local_app_data() / "logs/installer.log"));
  EXPECT_FALSE(platform::is_directory(sandbox.local_app_data() / "LOGS"));
  EXPECT_EQ(local_path(path_to_text(sandbox.local_app_data()) + "/logs"),
            sandbox.local_app_data() / "logs");
  const Path other_root = sandbox.root() / "DRIVE_C";
  EXPECT_FALSE(path_exists(other_root / "Temp/file.txt"));
  EXPECT_TRUE(path_exists(sandbox.drive_c() / "TEMP/FILE.TXT"));
}

// The temporary-files folder and the XDG default behind LOCALAPPDATA.
TEST(KnownFolders, TheTemporaryFolderAndTheXdgDefaults) {
  Sandbox sandbox;
  EXPECT_EQ(temp_dir(), sandbox.temp());
  sandbox.forget("TMP");
  EXPECT_EQ(temp_dir(), std::nullopt);

  sandbox.set_env("LOCALAPPDATA", nullptr);
  sandbox.set_env("XDG_DATA_HOME", nullptr);
  sandbox.set_env("HOME", "/home/someone");
  EXPECT_EQ(known_folder(KnownFolder::LocalAppData), Path("/home/someone/.local/share"));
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
  // Written beside the marker and renamed, so the marker never exists half written.
  testing::write_file(script, "#!/bin/sh\necho \"$#:$1\" > \"" + marker.string() +
                                  ".part\" && mv \"" + marker.string() + ".part\" \"" +
                                  marker.string() + "\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ASSERT_TRUE(start_detached(script, {"arg one"}).has_value());
  for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i) {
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
