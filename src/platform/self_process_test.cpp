#include "platform/self_process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/exit_marker.h"
#include "support/sandbox.h"
#include "support/system_texts.h"

namespace brelvix::platform {
namespace {

namespace fs = std::filesystem;

TEST(SelfProcess, NamesTheRunningProgramFile) {
  auto program = current_program_file();
  ASSERT_TRUE(program.has_value()) << program.error().message();
  EXPECT_TRUE(program->is_absolute()) << path_to_text(*program);
  EXPECT_EQ(program->filename(), fs::path(BRELVIX_TESTS_FILE_NAME));
  EXPECT_TRUE(fs::equivalent(*program, fs::path(BRELVIX_BINARY_DIR) / BRELVIX_TESTS_FILE_NAME));
}

// Ending the program from a worker thread while the main thread still runs:
// buffered output is written, but no exit handler or static destructor runs.
TEST(SelfProcess, FastExitEndsTheProcessFromAnyThread) {
  testing::Sandbox sandbox;
  // A death test's child may run the test afresh in a process of its own (on
  // Windows it always does), with a sandbox of its own: it finds the parent's
  // folder through the environment it inherits.
  constexpr const char* kFolder = "BRELVIX_FAST_EXIT_FOLDER";
  if (std::getenv(kFolder) == nullptr) {
    sandbox.set_env(kFolder, path_to_text(sandbox.root()).c_str());
  }
  fs::path folder = path_from_text(std::getenv(kFolder));
  fs::path marker = folder / "exit-handler-ran";
  fs::path buffered = folder / "buffered";
  EXPECT_EXIT(
      {
        testing::create_file_on_exit(marker);
        std::FILE* out = std::fopen(buffered.string().c_str(), "w");
        std::fputs("kept", out);
        std::thread([] { fast_exit(7); }).join();
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(testing::read_file(buffered), "kept");
  EXPECT_FALSE(fs::exists(marker));
}

TEST(SelfProcess, AFailedRestartReturnsTheError) {
  testing::Sandbox sandbox;
  OsError error = restart_as(sandbox.root() / "missing");
  EXPECT_EQ(error.code, testing::system_code(testing::SystemError::NotFound));
}

}  // namespace
}  // namespace brelvix::platform
