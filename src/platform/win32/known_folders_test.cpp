// Known folders come from the system; tests redirect them the way Windows
// itself does, through the user's "User Shell Folders" values.

#include "platform/known_folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "support/win32/fixtures.h"

namespace brelvix::platform {
namespace {

namespace fixtures = brelvix::testing::win32;

// Read and written through reg.exe, so the test changes the values the same way a user's own
// settings would.
constexpr const char* kShellFolders =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

class Win32KnownFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    auto folder = TempFolder::create();
    ASSERT_TRUE(folder.has_value());
    folder_.emplace(std::move(*folder));
    // Saved in the same order as the names in TearDown, which matches them up by index.
    for (const char* name : {"Local AppData", "AppData", "Desktop"}) saved_.push_back(value(name));
  }
  void TearDown() override {
    const char* names[] = {"Local AppData", "AppData", "Desktop"};
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      // A value that was not read stays nullopt and is left as the test made it.
      if (saved_[i]) redirect(names[i], *saved_[i]);
    }
  }

  static std::optional<std::string> value(const char* name) {
    auto out =
        run_captured(fixtures::system_program("reg.exe"), {"query", kShellFolders, "/v", name});
    // A value that cannot be read would not be put back, and every later test
    // of this process would see the folder redirected.
    if (!out) ADD_FAILURE() << "reg did not run: " << out.error().message();
    if (!out || out->exit_code != 0) return std::nullopt;
    // Only a value stored as REG_EXPAND_SZ is parsed; any other type gives nullopt and is not put
    // back.
    std::size_t at = out->standard_output.find("REG_EXPAND_SZ    ");
    if (at == std::string::npos) return std::nullopt;
    // 17 is the length of "REG_EXPAND_SZ" plus the four blanks that follow it.
    std::string rest = out->standard_output.substr(at + 17);
    return rest.substr(0, rest.find_first_of("\r\n"));
  }
  static void redirect(const char* name, const std::string& path) {
    // /f overwrites an existing value without asking, so reg.exe does not wait for an answer.
    fixtures::reg({"add", kShellFolders, "/v", name, "/t", "REG_EXPAND_SZ", "/d", path, "/f"});
  }

  std::optional<TempFolder> folder_;
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(Win32KnownFolders, FollowTheUsersShellFolders) {
  const std::pair<KnownFolder, const char*> table[] = {
      {KnownFolder::LocalAppData, "Local AppData"},
      {KnownFolder::RoamingAppData, "AppData"},
      {KnownFolder::Desktop, "Desktop"},
  };
  for (const auto& [folder, name] : table) {
    // The non-ASCII suffix checks that the path survives the trip through the registry and back
    // out of known_folder.
    Path target = join(folder_->path(), std::string(name) + " ✓");
    std::filesystem::create_directories(target);
    redirect(name, path_to_text(target));
    EXPECT_EQ(known_folder(folder), target) << name;
  }
}

TEST(Win32TempFolder, FollowsTmpWithItsTrailingBackslash) {
  auto parent = TempFolder::create();
  ASSERT_TRUE(parent.has_value());
  Path target = join(parent->path(), "tmp ✓");
  std::filesystem::create_directories(target);
  wchar_t saved[MAX_PATH + 1];
  DWORD saved_length = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
  SetEnvironmentVariableW(L"TMP", target.c_str());
  std::optional<Path> temp = temp_dir();
  {
    auto fresh = TempFolder::create();
    ASSERT_TRUE(fresh.has_value());
    // TempFolder::create is expected to place its folder under TMP, with a name of ".tmp" plus six
    // characters, ten in all.
    EXPECT_EQ(fresh->path().parent_path(), target);
    std::string name = path_to_text(fresh->path().filename());
    EXPECT_TRUE(name.starts_with(".tmp") && name.size() == 10) << name;
  }
  SetEnvironmentVariableW(L"TMP", saved_length > 0 ? saved : nullptr);
  ASSERT_TRUE(temp.has_value());
  // temp_dir keeps the trailing backslash that the system adds, and join then adds no second one.
  EXPECT_EQ(temp->native(), target.native() + L"\\");
  EXPECT_EQ(join(*temp, "cep_cache").native(), target.native() + L"\\cep_cache");
}

TEST(Win32TempFolder, AMissingParentFailsWithTheSystemsCode) {
  auto parent = TempFolder::create();
  ASSERT_TRUE(parent.has_value());
  // create_in is expected not to create a missing parent, so it fails with the system's
  // ERROR_PATH_NOT_FOUND.
  auto folder = TempFolder::create_in(join(parent->path(), "missing"));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().code, ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace brelvix::platform
