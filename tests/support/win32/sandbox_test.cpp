// The Windows sandbox, under Wine: the known folders, the temporary folder and
// the registry point into the test's own state, and all of it is back as it
// was when the sandbox ends.
#include "support/sandbox.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brelvix::testing {
namespace {

// Asks the shell without checking that the folder exists, since the sandbox's folders are only
// expected by path, and gives nullopt when the call fails; the returned buffer is freed in every
// case.
std::optional<std::wstring> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::optional<std::wstring> out;
  if (SUCCEEDED(result) && path != nullptr) out = path;
  ::CoTaskMemFree(path);
  return out;
}

// Reads a REG_SZ value from the 64-bit view, the same view the sandbox clears, so imports and
// clean-ups are checked where they happen; a missing key or value, another type or a text over 512
// wide characters gives nullopt.
std::optional<std::wstring> reg_text(HKEY root, const wchar_t* key, const wchar_t* name) {
  wchar_t data[512];
  DWORD size = sizeof data;
  if (::RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, data,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(data);
}

// Opens the key for reading in the 64-bit view; failing to open counts as absent.
bool key_exists(HKEY root, const wchar_t* key) {
  HKEY h = nullptr;
  if (::RegOpenKeyExW(root, key, 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
  ::RegCloseKey(h);
  return true;
}

// Each folder is read before, inside and after a sandbox, so the test shows both that the User
// Shell Folders values are redirected and that the destructor writes the saved values back.
TEST(Win32Sandbox, KnownFoldersPointIntoTheSandboxAndComeBack) {
  struct Case {
    const char* name;
    REFKNOWNFOLDERID id;
    // A pointer to a Sandbox member, so one loop checks all three folders.
    platform::Path (Sandbox::*folder)() const;
  };
  const Case cases[] = {{"local", FOLDERID_LocalAppData, &Sandbox::local_app_data},
                        {"roaming", FOLDERID_RoamingAppData, &Sandbox::roaming_app_data},
                        {"desktop", FOLDERID_Desktop, &Sandbox::desktop}};
  std::vector<std::optional<std::wstring>> before;
  for (const Case& c : cases) before.push_back(known_folder(c.id));
  {
    // The inner scope ends the sandbox before the after-check runs.
    Sandbox sandbox;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(known_folder(c.id), (sandbox.*c.folder)().wstring());
    }
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(known_folder(cases[i].id), before[i]);
  }
}

TEST(Win32Sandbox, TemporaryFolderIsTheSandboxs) {
  Sandbox sandbox;
  wchar_t temp[MAX_PATH + 1];
  // The count excludes the NUL, and the returned path ends in a backslash, hence the appended
  // separator.
  DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  EXPECT_EQ(std::wstring(temp, n), sandbox.temp().wstring() + L"\\");
}

TEST(Win32Sandbox, RegistryFixtureIsImportedReplacedAndCleared) {
  constexpr const wchar_t* kFirst = L"SOFTWARE\\Adobe\\Illustrator\\29.0";
  constexpr const wchar_t* kUninstall =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ILST_sandbox";
  {
    // The constructor has already cleared the program's keys, so only this fixture's values can be
    // read back.
    Sandbox sandbox;
    // Text outside ASCII survives the import (reg import reads a file
    // without a byte-order mark in the ANSI code page).
    sandbox.write_registry(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Adobe\\Illustrator\\29.0]\n"
        "\"InstallPath\"=\"C:\\\\Programme\\\\\xC3\x84rger \xE6\x97\xA5\\\\\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ILST_"
        "sandbox]\n"
        "\"DisplayName\"=\"Adobe Illustrator\"\n");
    // The UTF-8 bytes written into the fixture must come back as exactly these wide characters,
    // which only holds if the import file is read as UTF-16.
    EXPECT_EQ(reg_text(HKEY_LOCAL_MACHINE, kFirst, L"InstallPath"),
              L"C:\\Programme\\\u00C4rger \u65E5\\");
    EXPECT_EQ(reg_text(HKEY_LOCAL_MACHINE, kUninstall, L"DisplayName"), L"Adobe Illustrator");

    // A second fixture replaces the first, as a new registry file does.
    sandbox.write_registry(
        "[HKEY_CURRENT_USER\\SOFTWARE\\Adobe\\CSXS.11]\n\"PlayerDebugMode\"=\"1\"\n");
    // The Uninstall key lies outside every program key, so it goes only because the second write
    // clears the sections named in the previous registry file.
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kFirst));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kUninstall));
    EXPECT_EQ(reg_text(HKEY_CURRENT_USER, L"SOFTWARE\\Adobe\\CSXS.11", L"PlayerDebugMode"), L"1");
  }
  // After the destructor, the user's SOFTWARE\Adobe tree and the imported sections are both
  // removed.
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, L"SOFTWARE\\Adobe"));
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kUninstall));
}

TEST(Win32Sandbox, KeysAndFoldersLeftByTheProgramAreGoneForTheNextTest) {
  {
    Sandbox sandbox;
    HKEY key = nullptr;
    // The name begins with "Adobe", so the case-insensitive prefix scan of HKEY_CLASSES_ROOT picks
    // it up.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, L"Adobe.Illustrator.29\\shell", 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    write_file(sandbox.drive_c() / "Program Files/Adobe/Adobe Illustrator 2025/x.txt", "x");
  }
  // Both the first sandbox's destructor and this constructor clear the same keys and folders, so
  // either one is enough for the checks below.
  Sandbox next;
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L"Adobe.Illustrator.29"));
  EXPECT_FALSE(std::filesystem::exists(next.drive_c() / "Program Files/Adobe"));
}

}  // namespace
}  // namespace brelvix::testing
