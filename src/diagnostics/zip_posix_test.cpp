// What only a posix system lets a test arrange: symbolic links in Temp, and
// resource limits on a child process.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "diagnostics/diagnostics.h"
#include "logging/file_logger.h"
#include "support/inspect_zip.h"
#include "support/sandbox.h"

namespace brelvix::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// In a child process: the zip with at most 1 GiB of address space.
[[noreturn]] void zip_with_memory_limit() {
  rlimit limit{1ull << 30, 1ull << 30};
  ::setrlimit(RLIMIT_AS, &limit);
  auto result = create_diagnostic_zip();
  std::_Exit(result.has_value() ? 0 : 1);
}

// In a child process: the zip with files of at most 256 KiB.
[[noreturn]] void zip_with_file_size_limit() {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{256 << 10, 256 << 10};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  auto result = create_diagnostic_zip();
  if (result.has_value()) std::_Exit(2);
  std::fprintf(stderr, "%s\n", result.error().c_str());
  std::_Exit(3);
}

class DiagnosticZipPosix : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(temp); }
  // The one zip on the desktop, as another tool reads it.
  nlohmann::json only_zip_on_desktop() const {
    std::vector<fs::path> zips;
    for (const auto& entry : fs::directory_iterator(sandbox.desktop())) zips.push_back(entry);
    EXPECT_EQ(zips.size(), 1u);
    return zips.empty() ? nlohmann::json() : testing::inspect_zip(zips.front());
  }
  static std::vector<std::string> names(const nlohmann::json& zip) {
    std::vector<std::string> out;
    for (const auto& entry : zip["entries"]) out.push_back(entry["name"]);
    return out;
  }

  testing::Sandbox sandbox;
  fs::path temp = sandbox.local_app_data() / "Temp";
};

TEST_F(DiagnosticZipPosix, ALinkInTempIsArchivedAsTheFileItNames) {
  write_file(temp / "b.txt", "bee");
  fs::create_symlink(temp / "b.txt", temp / "link-to-b");
  fs::create_directories(temp / "folder");
  fs::create_directory_symlink(temp / "folder", temp / "link-to-folder");
  ASSERT_TRUE(create_diagnostic_zip().has_value());
  nlohmann::json zip = only_zip_on_desktop();
  std::vector<std::string> found = names(zip);
  EXPECT_EQ(std::count(found.begin(), found.end(), "csxs_logs/link-to-b"), 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), "csxs_logs/link-to-folder"), 0);
  for (const auto& entry : zip["entries"]) {
    if (entry["name"] == "csxs_logs/link-to-b")
      EXPECT_EQ(testing::from_hex(entry["data_hex"]), "bee");
  }
}

// The posix backend takes the desktop from the environment as it is; Windows
// does not name a desktop folder that is missing.
TEST_F(DiagnosticZipPosix, TheZipFileThatCannotBeCreatedFails) {
  fs::remove_all(sandbox.desktop());
  auto result = create_diagnostic_zip();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to create zip file: No such file or directory (os error 2)");
}

// Runs in a child process (gtest death-test machinery) with a resource limit.
TEST_F(DiagnosticZipPosix, AFileTooLargeForMemoryIsLeftOutInsteadOfEndingTheProgram) {
  write_file(temp / "small.log", "small");
  const fs::path large = temp / "large.dmp";
  write_file(large, "");
  fs::resize_file(large, 3ull << 30);  // fits a zip, not the memory the child may use
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(zip_with_memory_limit(), ::testing::ExitedWithCode(0), "");
  std::vector<std::string> found = names(only_zip_on_desktop());
  EXPECT_EQ(std::count(found.begin(), found.end(), "csxs_logs/small.log"), 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), "csxs_logs/large.dmp"), 0);
}

TEST_F(DiagnosticZipPosix, AFailureAfterTheFileWasCreatedLeavesItInPlace) {
  std::mt19937 random(3);
  std::string noise(1 << 20, '\0');  // does not compress below the limit
  for (char& c : noise) c = static_cast<char>(random());
  write_file(temp / "noise.bin", noise);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(zip_with_file_size_limit(), ::testing::ExitedWithCode(3),
              "Failed to finalize zip: Write error: File too large \\(os error 27\\)");
  std::vector<fs::path> left(fs::directory_iterator(sandbox.desktop()), fs::directory_iterator());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].extension(), ".zip");
  EXPECT_EQ(fs::file_size(left[0]), 0u);
}

}  // namespace
}  // namespace brelvix::diagnostics
