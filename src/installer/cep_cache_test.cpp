/*
 * Tests clearing the cache folder inside a sandbox temp folder. Each test checks the returned
 * text, what is left on disk and the log lines captured under kTarget. The cases are a removal
 * followed by a second call that finds nothing, a removal stopped by a file that cannot be
 * deleted, and a temp path that ends with a separator.
 */
#include "installer/cep_cache.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "logging/file_logger.h"
#include "platform/system_error.h"
#include "support/log_capture.h"
#include "support/sandbox.h"
#include "support/undeletable.h"

namespace brelvix::installer {
namespace {

namespace fs = std::filesystem;
// The log target every expected line must carry.
constexpr const char* kTarget = "qbauzlc_jqecrj_installer::installer";

TEST(ClearCepCache, RemovesTheFolderItselfThenFindsNothingToClear) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  // The function must resolve its temp folder to the sandbox's for this path to be the one it
  // clears.
  const fs::path cache = sandbox.temp() / "cep_cache";
  testing::write_file(cache / "com.brelvix/Cache/data_0", "cached");
  testing::write_file(cache / "index", "x");
  // A sibling file that must survive, showing only the cache folder is removed.
  testing::write_file(sandbox.temp() / "neighbour.txt", "stays");

  auto first = clear_cep_cache_dir();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first,
            "CEP browser cache cleared successfully. Please restart Illustrator for changes to "
            "take effect.");
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_TRUE(fs::exists(sandbox.temp() / "neighbour.txt"));
  EXPECT_TRUE(capture.has("INFO", kTarget, "Clearing CEP cache at: " + cache.string()));
  EXPECT_TRUE(capture.has("INFO", kTarget, "CEP cache cleared successfully"));

  // Calling again after a removal takes the nothing-to-clear branch, which is still a success.
  auto second = clear_cep_cache_dir();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, "CEP cache directory does not exist. Nothing to clear.");
  EXPECT_TRUE(capture.has("INFO", kTarget, "CEP cache directory does not exist, nothing to clear"));
}

TEST(ClearCepCache, AFailedRemovalReportsTheSystemError) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  const fs::path cache = sandbox.temp() / "cep_cache";
  testing::write_file(cache / "held/in-use.dat", "x");
  testing::write_file(cache / "loose.dat", "x");
  // Keeps this file from being deleted; if the hold cannot be set up, the test stops with the
  // reason.
  testing::Undeletable held(cache / "held/in-use.dat");
  ASSERT_TRUE(held.ready()) << held.why();

  auto cleared = clear_cep_cache_dir();
  ASSERT_FALSE(cleared.has_value());
  // The expected text is built from the hold's own error code, so it matches the system's wording.
  const std::string error = platform::system_error_text(held.error_code());
  EXPECT_EQ(cleared.error(), "Failed to clear CEP cache: " + error);
  EXPECT_TRUE(capture.has("ERROR", kTarget, "Failed to clear CEP cache: " + error));
  // The success line must not appear when the removal failed.
  EXPECT_FALSE(capture.has("INFO", kTarget, "CEP cache cleared successfully"));
  EXPECT_TRUE(fs::exists(cache / "held/in-use.dat"));
}

TEST(ClearCepCache, JoinsOntoATempPathThatEndsWithASeparator) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  const std::string with_slash =
      platform::path_to_text(sandbox.temp()) + platform::path_separator();
  // TMP now ends with a separator; the expected log path has just one separator before cep_cache.
  sandbox.set_env("TMP", with_slash.c_str());
  testing::write_file(sandbox.temp() / "cep_cache/x", "x");
  ASSERT_TRUE(clear_cep_cache_dir().has_value());
  EXPECT_TRUE(capture.has("INFO", kTarget, "Clearing CEP cache at: " + with_slash + "cep_cache"));
}

}  // namespace
}  // namespace brelvix::installer
