#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "support/sandbox.h"
#include "support/system_texts.h"

namespace brelvix::platform {
namespace {

using brelvix::testing::Sandbox;

TEST(Paths, FixedWindowsPathsLandBelowTheDriveRoot) {
  Sandbox sandbox;
  EXPECT_EQ(fixed_windows_path("C:\\Program Files\\Adobe"),
            sandbox.drive_c() / "Program Files/Adobe");
  EXPECT_EQ(fixed_windows_path("C:\\Temp"), sandbox.drive_c() / "Temp");
}

TEST(KnownFolders, ComeFromTheEnvironmentAndCanBeUndetermined) {
  Sandbox sandbox;
  EXPECT_EQ(known_folder(KnownFolder::LocalAppData), sandbox.local_app_data());
  EXPECT_EQ(known_folder(KnownFolder::RoamingAppData), sandbox.roaming_app_data());
  EXPECT_EQ(known_folder(KnownFolder::Desktop), sandbox.desktop());

  sandbox.forget("APPDATA");
  sandbox.forget("XDG_DESKTOP_DIR");
  EXPECT_EQ(known_folder(KnownFolder::RoamingAppData), std::nullopt);
  EXPECT_EQ(known_folder(KnownFolder::Desktop), std::nullopt);
  EXPECT_EQ(known_folder(KnownFolder::LocalAppData), sandbox.local_app_data());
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
  EXPECT_EQ(folder.error().message(), testing::system_text(testing::SystemError::PathNotFound));
}

}  // namespace
}  // namespace brelvix::platform
