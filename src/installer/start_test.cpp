#include "installer/start.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "logging/file_logger.h"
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

}  // namespace
}  // namespace brelvix::installer
