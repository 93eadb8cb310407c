#include "installer/start.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "detection/detect.h"
#include "logging/file_logger.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/log_capture.h"
#include "support/sandbox.h"
#include "support/stand_in_program.h"
#include "support/system_texts.h"

namespace brelvix::installer {
namespace {

namespace fs = std::filesystem;
using testing::RecordedStart;
constexpr const char* kTarget = "qbauzlc_jqecrj_installer::installer";

class StartIllustrator : public ::testing::Test {
 protected:
  void SetUp() override {
    install = sandbox.drive_c() / "Program Files/Adobe/Adobe Illustrator 2025";
    program = install / "Support Files/Contents/Windows/Illustrator.exe";
    record = sandbox.root() / "ran.txt";
    sandbox.set_env(testing::kRecordToVariable, record.string().c_str());
  }
  // How the started program saw its start, once it has run.
  std::optional<RecordedStart> started_as() {
    std::optional<RecordedStart> recorded = testing::wait_for_recorded_start(record);
    fs::remove(record);
    return recorded;
  }
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  fs::path install, program, record;
};

TEST_F(StartIllustrator, AnInstallationFolderStartsItsProgramFileWithoutArguments) {
  testing::write_recording_program(program);
  auto started = start_illustrator(install.string());
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ(started_as(), (RecordedStart{program.string(), {}}));
  EXPECT_TRUE(capture.has("INFO", kTarget, "Found Illustrator exe: " + program.string()));
  EXPECT_TRUE(capture.has("INFO", kTarget, "Launching Illustrator: " + program.string()));
  EXPECT_TRUE(capture.has("INFO", kTarget, "Illustrator process spawned successfully"));
}

TEST_F(StartIllustrator, TheProgramFileItselfIsUsedDirectly) {
  testing::write_recording_program(program);
  ASSERT_TRUE(start_illustrator(program.string()).has_value());
  EXPECT_EQ(started_as(), (RecordedStart{program.string(), {}}));
  EXPECT_TRUE(capture.has("INFO", kTarget, "Using provided path directly: " + program.string()));
}

TEST_F(StartIllustrator, AFolderWithoutTheProgramFileFails) {
  fs::create_directories(install);
  auto started = start_illustrator(install.string());
  ASSERT_FALSE(started.has_value());
  const std::string denied = testing::system_text(testing::SystemError::StartingAFolder);
  EXPECT_EQ(started.error(), "Failed to launch Illustrator: " + denied);
  EXPECT_TRUE(capture.has("INFO", kTarget, "Using provided path directly: " + install.string()));
  EXPECT_TRUE(capture.has("ERROR", kTarget,
                          "Failed to launch Illustrator at " + install.string() + ": " + denied));
}

// Detection records installations by their Windows paths ("C:\..."), with
// either separator; here the C: drive is a folder of this machine.
TEST_F(StartIllustrator, AWindowsPathOnDriveCStartsTheLocalProgramFile) {
  testing::write_recording_program(program);
  const std::string_view file =
      R"(C:\Program Files\Adobe\Adobe Illustrator 2025\Support Files\Contents\Windows\Illustrator.exe)";
  struct Case {
    std::string_view path;
    const char* found;  // the log line's start when the program file was found below it
  };
  const Case cases[] = {
      {R"(C:\Program Files\Adobe\Adobe Illustrator 2025)", "Found Illustrator exe: "},
      {R"(C:\Program Files\Adobe\Adobe Illustrator 2025\)", "Found Illustrator exe: "},
      {"C:/Program Files/Adobe/Adobe Illustrator 2025", "Found Illustrator exe: "},
      {file, "Using provided path directly: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::LogCapture case_capture;
    auto started = start_illustrator(c.path);
    ASSERT_TRUE(started.has_value()) << started.error();
    std::optional<RecordedStart> recorded = started_as();
    ASSERT_TRUE(recorded.has_value());
    EXPECT_TRUE(fs::equivalent(recorded->program, program)) << recorded->program;
    EXPECT_TRUE(recorded->args.empty());
    EXPECT_TRUE(case_capture.has("INFO", kTarget, "Launching Illustrator: " + recorded->program));
    const std::string named =
        std::string_view(c.found).starts_with("Found") ? recorded->program : std::string(c.path);
    EXPECT_TRUE(case_capture.has("INFO", kTarget, c.found + named));
  }
}

TEST_F(StartIllustrator, ABareNameIsNotLookedUpOnTheSearchPath) {
  // The version command's program is on the search path but not in the
  // current folder.
  const std::string on_path = fs::path(platform::os_version_command().program).filename().string();
  ASSERT_FALSE(fs::exists(on_path));
  auto started = start_illustrator(on_path);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "Failed to launch Illustrator: " +
                                 testing::system_text(testing::SystemError::NotFound));
}

// Windows finds names regardless of letter case, so an installation whose
// folders are written in other case is detected and started all the same.
// Each case is its own tree on drive C: (of several names that differ only in
// case, Windows holds one).
TEST(StartDetectedIllustrator, FoldersInAnyLetterCaseAreFoundAndTheirProgramFileStarted) {
  struct Case {
    std::string_view program;   // the program file below the drive root, as written on disk
    std::string_view detected;  // the folder scan's record, empty when the scan passes over it
    std::string_view start;     // the installation folder start_illustrator is given
  };
  const Case cases[] = {
      {"Program Files/Adobe/Adobe Illustrator 2024/support files/contents/windows/illustrator.exe",
       R"(C:\Program Files\Adobe\Adobe Illustrator 2024)",
       R"(C:\Program Files\Adobe\Adobe Illustrator 2024)"},
      // The record names the Adobe folder as the program names it, whatever its case on disk.
      {"program files/adobe/Adobe Illustrator 2025/Support Files/Contents/Windows/Illustrator.exe",
       R"(C:\Program Files\Adobe\Adobe Illustrator 2025)",
       R"(C:\Program Files\Adobe\Adobe Illustrator 2025)"},
      {"PROGRAM FILES/ADOBE/Adobe Illustrator 2026/SUPPORT FILES/CONTENTS/WINDOWS/ILLUSTRATOR.EXE",
       R"(C:\Program Files\Adobe\Adobe Illustrator 2026)",
       R"(C:\Program Files\Adobe\Adobe Illustrator 2026\)"},
      // The registry may name a folder in other case than the disk has it.
      {"Program Files/Adobe/Adobe Illustrator 2021/Support Files/Contents/Windows/Illustrator.exe",
       R"(C:\Program Files\Adobe\Adobe Illustrator 2021)",
       "c:/program files/adobe/ADOBE ILLUSTRATOR 2021"},
      // The scan wants "Illustrator" as written; starting does not.
      {"Program Files/Adobe/adobe illustrator 2023/support files/contents/windows/illustrator.exe",
       "", R"(C:\Program Files\Adobe\Adobe Illustrator 2023)"},
      // Letters beyond ASCII have their case too.
      {"Programme/\xC3\xA4rger illustrator 2022/support files/contents/windows/illustrator.exe", "",
       "C:\\PROGRAMME\\\xC3\x84RGER Illustrator 2022"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    testing::Sandbox sandbox;
    sandbox.write_registry("");
    const fs::path record = sandbox.root() / "ran.txt";
    sandbox.set_env(testing::kRecordToVariable, record.string().c_str());
    testing::LogCapture capture;
    const fs::path program = platform::join(sandbox.drive_c(), c.program);
    testing::write_recording_program(program);

    auto found = detection::detect_installations();
    if (c.detected.empty()) {
      EXPECT_FALSE(found.has_value());
    } else {
      // The year is the one the folder's name ends with.
      const detection::IllustratorInstallation expected{
          std::string(c.detected.substr(c.detected.size() - 4)), "unknown",
          std::string(c.detected)};
      EXPECT_THAT(found.value_or(std::vector<detection::IllustratorInstallation>{}),
                  ::testing::ElementsAre(expected))
          << (found ? "" : found.error());
    }

    auto started = start_illustrator(c.start);
    EXPECT_TRUE(started.has_value()) << started.error();
    std::optional<RecordedStart> recorded;
    if (started) recorded = testing::wait_for_recorded_start(record);
    std::error_code error;
    if (recorded) {
      EXPECT_TRUE(fs::equivalent(platform::path_from_text(recorded->program), program, error))
          << recorded->program;
      EXPECT_TRUE(recorded->args.empty());
    } else {
      ADD_FAILURE() << "the program file was not started";
    }
    const std::vector<std::string> lines = capture.records_of(kTarget);
    const std::string found_line = fmt::format("[INFO] {}: Found Illustrator exe: ", kTarget);
    EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& line) {
      return line.starts_with(found_line);
    })) << ::testing::PrintToString(lines);
    // Only the Adobe folder is cleared with the sandbox.
    if (c.program.starts_with("Programme/")) {
      fs::remove_all(platform::join(sandbox.drive_c(), "Programme"), error);
    }
  }
}

}  // namespace
}  // namespace brelvix::installer
