// The registry through Win32, against the prefix's real registry: fixtures go
// in with `reg import`, writes are checked with `reg query`.

#include "platform/registry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/win32/fixtures.h"

namespace brelvix::platform::registry {
namespace {

namespace fixtures = brelvix::testing::win32;

// Each test gets a fresh key name in base_, and all of its fixtures and writes go under that key,
// so tests stay apart from each other and from keys that already exist.
class Win32Registry : public ::testing::Test {
 protected:
  // Clears the test's key under both roots, because tests write under HKEY_LOCAL_MACHINE as well
  // as HKEY_CURRENT_USER.
  void TearDown() override {
    fixtures::reg_delete_tree("HKLM\\" + base_);
    fixtures::reg_delete_tree("HKCU\\" + base_);
  }
  // "[HKEY_LOCAL_MACHINE\<base>\<path>]"
  std::string section(std::string_view root, std::string_view path) const {
    // With an empty path, no separator is added: root "HKEY_CURRENT_USER" and base_ "K" give
    // "[HKEY_CURRENT_USER\K]\n", while path "A\B" gives "[HKEY_CURRENT_USER\K\A\B]\n".
    return fmt::format("[{}\\{}{}{}]\n", root, base_, path.empty() ? "" : "\\", path);
  }
  // Gives a path relative to a root, for open_key and create_key. For example, at("Adobe") is
  // base_ followed by "\Adobe".
  std::string at(std::string_view path) const { return base_ + "\\" + std::string(path); }

  const std::string base_ = fixtures::unique_key_name();
};

// One imported section holds a plain string, an expandable string, a multi-string, a DWORD, a
// binary value, a non-ASCII name and a default value. Text kinds must come back through
// read_text_value, and the raw type and bytes through query_value.
TEST_F(Win32Registry, ReadsAnImportedExportWithEveryValueKind) {
  fixtures::reg_import(
      section("HKEY_LOCAL_MACHINE", "Adobe\\Illustrator\\29.0") +
      "\"InstallPath\"=\"C:\\\\Program Files\\\\Adobe\\\\Adobe Illustrator 2025\\\\\"\n"
      "\"Expand\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\n"
      "\"Multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00\n"
      "\"Count\"=dword:0000002a\n"
      "\"Blob\"=hex:de,ad,\\\n"
      "  be,ef\n"
      "\"Ünïcode ✓\"=\"wert ✓\"\n"
      "@=\"default text\"\n\n");

  // Other letter case than the export's.
  auto key = open_key(Root::LocalMachine, at("adobe\\ILLUSTRATOR\\29.0"));
  // The streamed message runs only when the assertion fails, so error() is called only when there
  // is no key.
  ASSERT_TRUE(key.has_value()) << key.error().message();
  // Value names match whatever their letter case: the export wrote "InstallPath".
  EXPECT_EQ(read_text_value(*key, "installpath"),
            "C:\\Program Files\\Adobe\\Adobe Illustrator 2025\\");
  EXPECT_EQ(read_text_value(*key, "Expand"), "%TEMP%") << "left unexpanded";
  // The strings of a multi-string come back joined with "\n", and the closing empty string adds no
  // trailing line.
  EXPECT_EQ(read_text_value(*key, "Multi"), "a\nbc");
  // An empty name reads the key's default value, which the export writes as "@=".
  EXPECT_EQ(read_text_value(*key, ""), "default text");
  EXPECT_EQ(read_text_value(*key, "ünïcode ✓"), "wert ✓");
  // A value that is not text gives an empty optional rather than an error.
  EXPECT_EQ(read_text_value(*key, "Count"), std::nullopt) << "a DWORD is not text";

  auto count = key->query_value("COUNT");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(count->type, type::kDword);
  // The DWORD 0x2a, stored as four little-endian bytes.
  EXPECT_EQ(count->data, (std::vector<std::uint8_t>{0x2a, 0, 0, 0}));
  auto blob = key->query_value("Blob");
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->type, type::kBinary);
  // The export continues the hex list over two lines with a trailing backslash; the value reads
  // back as one 4-byte value.
  EXPECT_EQ(blob->data, (std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef}));
  auto sz = key->query_value("InstallPath");
  ASSERT_TRUE(sz.has_value());
  EXPECT_EQ(sz->type, type::kSz);
  // REG_SZ data is UTF-16, so its last two bytes are the wide NUL. The size check must come first
  // so that size() - 2 cannot wrap.
  ASSERT_GE(sz->data.size(), 2u);
  EXPECT_EQ(sz->data[sz->data.size() - 2], 0);  // stored with its terminating NUL
  EXPECT_EQ(sz->data.back(), 0);

  auto missing = key->query_value("Nope");
  ASSERT_FALSE(missing.has_value());
  // A missing value reports ERROR_FILE_NOT_FOUND in error().code, the same code as the missing key
  // below.
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  auto absent = open_key(Root::LocalMachine, at("Nothing"));
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().code, ERROR_FILE_NOT_FOUND);
  // A root opened with an empty path needs no subkey to exist.
  EXPECT_TRUE(open_key(Root::ClassesRoot, "").has_value()) << "roots always open";
}

// "Adobe.Illustrator.100" is made only as a step on the path to the deep section. The expected
// order, 100 before 29 before 3, compares the names as text, ignoring letter case.
TEST_F(Win32Registry, ListsSubkeysInTheRegistrysOwnOrder) {
  fixtures::reg_import(section("HKEY_CURRENT_USER", "Adobe.Illustrator.29") + "\n" +
                       section("HKEY_CURRENT_USER", "adobe.illustrator.3") + "\n" +
                       section("HKEY_CURRENT_USER", "Adobe.Illustrator.100\\shell\\open\\command") +
                       "@=\"\\\"C:\\\\AI\\\\Illustrator.exe\\\" \\\"%1\\\"\"\n\n");
  auto base = open_key(Root::CurrentUser, base_);
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(subkey_names(*base),
            (std::vector<std::string>{"Adobe.Illustrator.100", "Adobe.Illustrator.29",
                                      "adobe.illustrator.3"}));
  // With three subkeys, index 3 is one past the end. The result is success holding an empty
  // optional, not an error.
  auto past_end = base->enum_subkey(3);
  ASSERT_TRUE(past_end.has_value());
  EXPECT_FALSE(past_end->has_value());

  // open_subkey takes a path of several levels, with a letter case that differs from the created
  // keys.
  auto command = base->open_subkey("ADOBE.illustrator.100\\shell\\open\\command");
  ASSERT_TRUE(command.has_value()) << command.error().message();
  EXPECT_EQ(read_text_value(*command, ""), "\"C:\\AI\\Illustrator.exe\" \"%1\"");
}

TEST_F(Win32Registry, CreatedKeysAndTextsAreWhatRegQuerySees) {
  {
    // The inner scope closes this handle before the key is opened again.
    auto key = create_key(Root::CurrentUser, at("Adobe\\CSXS.11"));
    ASSERT_TRUE(key.has_value()) << key.error().message();
    ASSERT_TRUE(key->set_string_value("PlayerDebugMode", "1").has_value());
    ASSERT_TRUE(key->set_string_value("Named ✓", "ünïcode ✓").has_value());
  }
  auto again = open_key(Root::CurrentUser, at("adobe\\csxs.11"));
  ASSERT_TRUE(again.has_value());
  auto value = again->query_value("PlayerDebugMode");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, type::kSz);
  // The text "1" as UTF-16LE, '1',0, followed by the wide NUL 0,0.
  EXPECT_EQ(value->data, (std::vector<std::uint8_t>{'1', 0, 0, 0}));
  EXPECT_EQ(read_text_value(*again, "named ✓"), "ünïcode ✓");

  std::string queried =
      fixtures::reg({"query", "HKCU\\" + at("Adobe\\CSXS.11"), "/v", "PlayerDebugMode"});
  // reg query separates name, type and data with four spaces.
  EXPECT_NE(queried.find("PlayerDebugMode    REG_SZ    1"), std::string::npos) << queried;

  // Writing again replaces the text, and a created key that exists opens as it is.
  auto reopened = create_key(Root::CurrentUser, at("Adobe\\CSXS.11"));
  ASSERT_TRUE(reopened.has_value());
  ASSERT_TRUE(reopened->set_string_value("PlayerDebugMode", "0").has_value());
  // The read goes through `again`, opened before this write, and the test expects it to see the
  // new text.
  EXPECT_EQ(read_text_value(*again, "PlayerDebugMode"), "0");
  EXPECT_EQ(read_text_value(*again, "named ✓"), "ünïcode ✓");
}

// Texts and names that are not well-formed UTF-16, written past the backend.
TEST_F(Win32Registry, IllFormedUtf16IsReplacedInTextsAndPassedOverInNames) {
  auto key = create_key(Root::CurrentUser, base_);
  ASSERT_TRUE(key.has_value());
  HKEY raw = nullptr;
  // The name is widened one char at a time, which only holds for ASCII characters.
  std::wstring wide_base(base_.begin(), base_.end());
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide_base.c_str(), 0, KEY_ALL_ACCESS, &raw),
            ERROR_SUCCESS);
  // 0xD800 stands alone here, a high surrogate with no low one after it.
  const wchar_t lone[] = {L'a', 0xD800, L'b', 0};
  ASSERT_EQ(
      RegSetValueExW(raw, L"Lone", 0, REG_SZ, reinterpret_cast<const BYTE*>(lone), sizeof lone),
      ERROR_SUCCESS);
  HKEY child = nullptr;
  // 0xDC00 is a low surrogate with no high one before it, so the name is ill-formed.
  const wchar_t bad_name[] = {L'k', 0xDC00, 0};
  ASSERT_EQ(RegCreateKeyExW(raw, bad_name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(child);
  ASSERT_EQ(RegCreateKeyExW(raw, L"z", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(child);
  RegCloseKey(raw);

  // U+FFFD in UTF-8 replaces the lone surrogate. The literal is split because "\xBDb" would read
  // the 'b' as part of the hex escape.
  EXPECT_EQ(read_text_value(*key, "Lone"),
            "a\xEF\xBF\xBD"
            "b");
  // The subkey with the ill-formed name is left out entirely, not listed with a replacement
  // character.
  EXPECT_EQ(subkey_names(*key), std::vector<std::string>{"z"});
}

TEST_F(Win32Registry, LongValuesAreReadWhole) {
  // 300000 characters, so 600002 bytes as UTF-16 with its NUL.
  std::string long_text(300000, 'x');
  // A 'y' at 0, 7, 14 and so on makes a cut or shifted read differ from the expected text.
  for (std::size_t i = 0; i < long_text.size(); i += 7) long_text[i] = 'y';
  {
    auto key = create_key(Root::CurrentUser, base_);
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(key->set_string_value("Long", long_text).has_value());
  }
  auto key = open_key(Root::CurrentUser, base_);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(read_text_value(*key, "Long"), long_text);
}

}  // namespace
}  // namespace brelvix::platform::registry
