/*
 * Registry tests, each run under a Sandbox: opening absent keys, creating keys and writing values
 * then reading them back, refusing keys the sandbox denies, and turning raw text data into UTF-8.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "support/system_texts.h"
#include "support/text.h"

namespace brelvix::platform::registry {
namespace {

using brelvix::testing::Sandbox;
using brelvix::testing::SystemError;

TEST(Registry, MissingKeysAndFilesFailToOpen) {
  Sandbox sandbox;
  // A missing key is reported with the system's not-found code, while an empty path under a root
  // still opens the root itself.
  auto absent = open_key(Root::LocalMachine, "SOFTWARE\\Nothing");
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().code, testing::system_code(SystemError::NotFound));
  EXPECT_TRUE(open_key(Root::CurrentUser, "").has_value()) << "roots always exist";
}

TEST(Registry, CreatedKeysAndWrittenValuesAreSeenByTheNextRead) {
  Sandbox sandbox;
  {
    auto key = create_key(Root::CurrentUser, "SOFTWARE\\Adobe\\CSXS.11");
    ASSERT_TRUE(key.has_value()) << key.error().message();
    ASSERT_TRUE(key->set_string_value("PlayerDebugMode", "1").has_value());
    ASSERT_TRUE(key->set_string_value("Named \"quoted\" \\ value", "ünïcode ✓").has_value());
  }
  // The reopened path differs only in case, so the lookup must ignore case.
  auto again = open_key(Root::CurrentUser, "software\\adobe\\csxs.11");
  ASSERT_TRUE(again.has_value());
  auto value = again->query_value("PlayerDebugMode");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, type::kSz);
  // The string is stored as UTF-16LE with its two-byte terminator: '1' becomes 31 00, then 00 00.
  EXPECT_EQ(value->data, (std::vector<std::uint8_t>{'1', 0, 0, 0}));
  // Value names also match regardless of case, and quotes, backslashes and non-ASCII text survive
  // the round trip.
  EXPECT_EQ(read_text_value(*again, "named \"QUOTED\" \\ value"), "ünïcode ✓");

  // The parents were created as keys of their own.
  auto adobe = open_key(Root::CurrentUser, "SOFTWARE\\Adobe");
  ASSERT_TRUE(adobe.has_value());
  // Subkey names keep the case they were created with, not the case of a later lookup.
  EXPECT_EQ(subkey_names(*adobe), std::vector<std::string>{"CSXS.11"});
}

TEST(Registry, RefusesDeniedKeys) {
  Sandbox sandbox;
  // The denial names the full path, root included, and only covers that key.
  sandbox.deny_registry_key("HKEY_CURRENT_USER\\SOFTWARE\\Adobe\\CSXS.11");
  auto denied = create_key(Root::CurrentUser, "SOFTWARE\\Adobe\\CSXS.11");
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().code, testing::system_code(SystemError::AccessDenied));
  EXPECT_EQ(denied.error().message(), testing::system_text(SystemError::AccessDenied));
  auto allowed = create_key(Root::CurrentUser, "SOFTWARE\\Adobe\\CSXS.12");
  ASSERT_TRUE(allowed.has_value()) << allowed.error().message();
  EXPECT_TRUE(allowed->set_string_value("PlayerDebugMode", "1").has_value());
  // Refused keys can still be read.
  EXPECT_TRUE(open_key(Root::CurrentUser, "SOFTWARE\\Adobe").has_value());
}

// Trailing NULs are dropped, a multi-string's parts are joined by newlines, an unpaired surrogate
// becomes the replacement character, and expandable strings come back unexpanded.
TEST(Registry, DecodesTextDataLikeWindows) {
  struct Case {
    std::uint32_t type;
    std::string utf16;
    std::string expected;
  } cases[] = {
      {type::kSz, text::utf8_to_utf16le(std::string("abc\0\0", 5)), "abc"},
      {type::kMultiSz, text::utf8_to_utf16le(std::string("a\0b\0\0", 5)), "a\nb"},
      {type::kSz, std::string("\x00\xD8x\x00", 4), "\xEF\xBF\xBDx"},  // lone surrogate
      {type::kExpandSz, text::utf8_to_utf16le("%APPDATA%"), "%APPDATA%"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data(c.utf16.begin(), c.utf16.end());
    EXPECT_EQ(decode_text_data(c.type, data), c.expected);
  }
}

}  // namespace
}  // namespace brelvix::platform::registry
