// Detection and the debug-mode switch on the prefix's real registry, fed the
// same export the posix backend's diagnostic report reads.

#include <gtest/gtest.h>

#include "debug_mode/debug_mode.h"
#include "detection/detect.h"
#include "platform/file_append.h"
#include "platform/paths.h"
#include "support/win32/fixtures.h"

namespace brelvix {
namespace {

namespace fixtures = brelvix::testing::win32;

// A path of this source tree as Wine reaches it: Linux's root is drive Z:.
platform::Path source_file(std::string_view relative) {
  std::string root = BRELVIX_SOURCE_DIR;
  if (root.starts_with('/')) root = "Z:" + root;
  return platform::join_windows_relative(platform::path_from_text(root), relative);
}

class Win32RegistryFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    clean();
    auto text =
        platform::read_whole_file(source_file("src/diagnostics/testdata/fixture_machine.reg"));
    ASSERT_TRUE(text.has_value()) << text.error().message();
    fixtures::reg_import(*text);
  }
  void TearDown() override { clean(); }
  static void clean() {
    for (const char* key :
         {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ILST_28",
          "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ILST_29",
          "HKCU\\SOFTWARE\\Adobe"}) {
      fixtures::reg_delete_tree(key);
    }
  }
  static std::string player_debug_mode(int csxs) {
    return fixtures::reg(
        {"query", fmt::format("HKCU\\SOFTWARE\\Adobe\\CSXS.{}", csxs), "/v", "PlayerDebugMode"});
  }
};

// The records the posix report test prints for this export.
TEST_F(Win32RegistryFixtures, DetectionGivesTheSameRecordsAsOnThePosixBackend) {
  auto found = detection::detect_installations();
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].year, "2025");
  EXPECT_EQ((*found)[0].version, "29.0.0");
  EXPECT_EQ((*found)[0].path, "C:\\Program Files\\Adobe\\Adobe Illustrator 2025");
  EXPECT_EQ((*found)[1].year, "2024");
  EXPECT_EQ((*found)[1].version, "28.7.1");
  EXPECT_EQ((*found)[1].path, "C:\\Program Files\\Adobe\\Adobe Illustrator 2024\\");
}

TEST_F(Win32RegistryFixtures, DebugModeWritesAreWhatRegQuerySees) {
  EXPECT_NE(player_debug_mode(11).find("REG_DWORD"), std::string::npos);
  auto on = debug_mode::set_debug_mode(true);
  ASSERT_TRUE(on.has_value()) << on.error();
  EXPECT_EQ(*on, "Debug mode enabled for: CSXS.11");
  EXPECT_NE(player_debug_mode(11).find("PlayerDebugMode    REG_SZ    1"), std::string::npos)
      << player_debug_mode(11);

  auto off = debug_mode::set_debug_mode(false);
  ASSERT_TRUE(off.has_value()) << off.error();
  EXPECT_EQ(*off, "Debug mode disabled for: CSXS.11");
  EXPECT_NE(player_debug_mode(11).find("PlayerDebugMode    REG_SZ    0"), std::string::npos)
      << player_debug_mode(11);
  // The key of another release is left as it was.
  EXPECT_NE(player_debug_mode(12).find("PlayerDebugMode    REG_SZ    1"), std::string::npos);
}

}  // namespace
}  // namespace brelvix
