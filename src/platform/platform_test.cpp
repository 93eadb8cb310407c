/*
 * Tests how fixed and local Windows paths land below the sandbox's drive C: root and are found
 * whatever their letter case. It also covers known folders read from the environment, and
 * TempFolder's naming and cleanup. Each test builds a Sandbox first and compares results with the
 * folders it names.
 */
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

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
  // Backslashes become separators, so the result equals a slash-joined path below drive_c().
  EXPECT_EQ(fixed_windows_path("C:\\Program Files\\Adobe"),
            sandbox.drive_c() / "Program Files/Adobe");
  EXPECT_EQ(fixed_windows_path("C:\\Temp"), sandbox.drive_c() / "Temp");
}

// Windows finds a name on drive C: whatever its letter case, through a path
// from local_path as through a fixed path.
TEST(Paths, NamesOnDriveCAreFoundRegardlessOfLetterCase) {
  Sandbox sandbox;
  // The folder is created all in lower case, while most texts below spell it differently.
  const Path folder = join(sandbox.drive_c(), "Program Files/Adobe/adobe illustrator 2024");
  testing::write_file(join(folder, "support files/\xC3\xA9t\xC3\xA9.txt"), "found");
  struct Case {
    std::string_view text;  // a Windows path on drive C:
    bool exists;
    bool folder;
  };
  // Each text differs from what is on disk in letter case or separators. In the last two, the
  // names exist in no case at all, so exists and folder are both false.
  const Case cases[] = {
      {R"(C:\Program Files\Adobe\Adobe Illustrator 2024)", true, true},
      {R"(c:\PROGRAM FILES\adobe\ADOBE ILLUSTRATOR 2024\)", true, true},
      {"C:/program files/ADOBE/Adobe Illustrator 2024/Support Files", true, true},
      {"C:\\Program Files\\Adobe\\Adobe Illustrator 2024\\Support Files\\\xC3\x89T\xC3\x89.TXT",
       true, false},
      {R"(C:\Program Files\Adobe\Adobe Illustrator 2025)", false, false},
      {R"(C:\Program Files\Adobe\Adobe Illustrator 2024\Support Files\other.txt)", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(path_exists(local_path(c.text)), c.exists);
    EXPECT_EQ(platform::is_directory(local_path(c.text)), c.folder);
    // Reading the content confirms that the path reached the very file written above, not merely
    // something that exists.
    if (c.exists && !c.folder) EXPECT_EQ(testing::read_file(local_path(c.text)), "found");
  }
  // A piece joined to a found folder is looked up the same way.
  const Path adobe = fixed_windows_path("C:\\PROGRAM FILES\\ADOBE");
  // The upper-case fixed path still resolves to the lower-case folder, and each name in the joined
  // piece is matched again below it.
  EXPECT_TRUE(platform::is_directory(join(adobe, "Adobe Illustrator 2024/Support Files")));
  EXPECT_TRUE(
      path_exists(join(adobe, "ADOBE ILLUSTRATOR 2024/SUPPORT FILES/\xC3\xA9T\xC3\xA9.txt")));
  // A name below a file never exists, even when every earlier name matches.
  EXPECT_FALSE(
      path_exists(join(adobe, "Adobe Illustrator 2024/Support Files/\xC3\xA9t\xC3\xA9.txt/x")));
  // The listing of a fixed folder names the entries as they are on disk.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(adobe)) {
    names.push_back(path_to_text(entry.path().filename()));
  }
  // The listing shows the single folder as created, in lower case, not in the case used to find
  // it.
  EXPECT_EQ(names, std::vector<std::string>{"adobe illustrator 2024"});
}

TEST(KnownFolders, ComeFromTheEnvironmentAndCanBeUndetermined) {
  Sandbox sandbox;
  EXPECT_EQ(known_folder(KnownFolder::LocalAppData), sandbox.local_app_data());
  EXPECT_EQ(known_folder(KnownFolder::RoamingAppData), sandbox.roaming_app_data());
  EXPECT_EQ(known_folder(KnownFolder::Desktop), sandbox.desktop());

  // Forgetting these two variables leaves their folders unnamed, while LocalAppData is unaffected.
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
    // Two folders made back to back must get different names.
    auto b = TempFolder::create();
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_NE(a->path(), b->path());
    EXPECT_EQ(a->path().parent_path(), sandbox.temp());
    std::string name = a->path().filename().string();
    // The name is ".tmp" plus six letters or digits: 4 + 6 = 10 characters.
    ASSERT_EQ(name.size(), 10u);
    EXPECT_TRUE(name.starts_with(".tmp"));
    for (char c : name.substr(4)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    // A file and nested folders make sure removal takes the whole tree, not just an empty folder.
    testing::write_file(a->path() / "plugin.zxp", "data");
    std::filesystem::create_directories(a->path() / "sub/deeper");
    kept = a->path();
  }
  // Leaving the block destroyed both TempFolders, so this one is gone with all its content.
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempFolderTest, FailsWithTheSystemErrorWhenTheParentIsMissing) {
  Sandbox sandbox;
  // The parent is not created, so create_in fails with the system's path-not-found text.
  auto folder = TempFolder::create_in(sandbox.root() / "missing");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(), testing::system_text(testing::SystemError::PathNotFound));
}

}  // namespace
}  // namespace brelvix::platform
