#include "installer/start.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "logging/file_logger.h"
#include "support/log_capture.h"
#include "support/sandbox.h"

namespace brelvix::installer {
namespace {

namespace fs = std::filesystem;
constexpr const char* kTarget = "qbauzlc_jqecrj_installer::installer";

// A stand-in for Illustrator: records its own path and how many arguments it got.
void write_program(const fs::path& path) {
  testing::write_file(path,
                      "#!/bin/sh\n"
                      "printf '%s %s\\n' \"$0\" \"$#\" > \"$BRELVIX_TEST_RAN\"\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// The started program runs on its own; wait for its record.
std::string wait_for(const fs::path& record) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(record) && fs::file_size(record) > 0) return testing::read_file(record);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "(the program did not run)";
}

class StartIllustrator : public ::testing::Test {
 protected:
  void SetUp() override {
    install = sandbox.drive_c() / "Program Files/Adobe/Adobe Illustrator 2025";
    program = install / "Support Files/Contents/Windows/Illustrator.exe";
    record = sandbox.root() / "ran.txt";
    sandbox.set_env("BRELVIX_TEST_RAN", record.c_str());
  }
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  fs::path install, program, record;
};

TEST_F(StartIllustrator, AnInstallationFolderStartsItsProgramFileWithoutArguments) {
  write_program(program);
  auto started = start_illustrator(install.string());
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ(wait_for(record), program.string() + " 0\n");
  EXPECT_TRUE(capture.has("INFO", kTarget, "Found Illustrator exe: " + program.string()));
  EXPECT_TRUE(capture.has("INFO", kTarget, "Launching Illustrator: " + program.string()));
  EXPECT_TRUE(capture.has("INFO", kTarget, "Illustrator process spawned successfully"));
}

TEST_F(StartIllustrator, TheProgramFileItselfIsUsedDirectly) {
  write_program(program);
  ASSERT_TRUE(start_illustrator(program.string()).has_value());
  EXPECT_EQ(wait_for(record), program.string() + " 0\n");
  EXPECT_TRUE(capture.has("INFO", kTarget, "Using provided path directly: " + program.string()));
}

TEST_F(StartIllustrator, AFolderWithoutTheProgramFileFails) {
  fs::create_directories(install);
  auto started = start_illustrator(install.string());
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "Failed to launch Illustrator: Permission denied (os error 13)");
  EXPECT_TRUE(capture.has("INFO", kTarget, "Using provided path directly: " + install.string()));
  EXPECT_TRUE(capture.has(
      "ERROR", kTarget,
      "Failed to launch Illustrator at " + install.string() + ": Permission denied (os error 13)"));
}

// Detection records installations by their Windows paths ("C:\..."); here the
// C: drive is a folder of this machine.
TEST_F(StartIllustrator, AWindowsPathOnDriveCStartsTheLocalProgramFile) {
  write_program(program);
  for (std::string_view path : {R"(C:\Program Files\Adobe\Adobe Illustrator 2025)",
                                R"(C:\Program Files\Adobe\Adobe Illustrator 2025\)"}) {
    fs::remove(record);
    auto started = start_illustrator(path);
    ASSERT_TRUE(started.has_value()) << path << ": " << started.error();
    EXPECT_EQ(wait_for(record), program.string() + " 0\n") << path;
  }
  EXPECT_TRUE(capture.has("INFO", kTarget, "Found Illustrator exe: " + program.string()));

  fs::remove(record);
  std::string_view file =
      R"(C:\Program Files\Adobe\Adobe Illustrator 2025\Support Files\Contents\Windows\Illustrator.exe)";
  ASSERT_TRUE(start_illustrator(file).has_value());
  EXPECT_EQ(wait_for(record), program.string() + " 0\n");
  EXPECT_TRUE(capture.has("INFO", kTarget, "Using provided path directly: " + std::string(file)));
}

TEST_F(StartIllustrator, ABareNameIsNotLookedUpOnTheSearchPath) {
  // "sh" exists on PATH but not in the current folder.
  auto started = start_illustrator("sh");
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(),
            "Failed to launch Illustrator: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brelvix::installer
