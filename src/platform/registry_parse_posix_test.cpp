#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "support/sandbox.h"

namespace brelvix::platform::registry {
namespace {

using brelvix::testing::Sandbox;

// A key whose section comes after deeper ones takes the spelling those gave
// it; a sibling that merely begins with the same letters lends it none.
TEST(RegistryFile, ALaterSectionTakesTheSpellingOfAKeyBelowIt) {
  struct Case {
    const char* sections;
    std::vector<std::string> listed;
    const char* written;
  };
  const Case cases[] = {
      {"[HKEY_CLASSES_ROOT\\Foo.Bar]\n[HKEY_CLASSES_ROOT\\Foo\\Baz]\n[HKEY_CLASSES_ROOT\\FOO]\n",
       {"Foo", "Foo.Bar"},
       "[HKEY_CLASSES_ROOT\\Foo]\n"},
      {"[HKEY_CLASSES_ROOT\\Foo0]\n[HKEY_CLASSES_ROOT\\Foo\\Baz]\n[HKEY_CLASSES_ROOT\\FOO]\n",
       {"Foo", "Foo0"},
       "[HKEY_CLASSES_ROOT\\Foo]\n"},
      {"[HKEY_CLASSES_ROOT\\Foo.Bar]\n[HKEY_CLASSES_ROOT\\FOO]\n",
       {"FOO", "Foo.Bar"},
       "[HKEY_CLASSES_ROOT\\FOO]\n"},
      {"[HKEY_CLASSES_ROOT\\Zeta]\n[HKEY_CLASSES_ROOT\\Alpha\\Inner]\n[HKEY_CLASSES_ROOT\\ALPHA]\n",
       {"Alpha", "Zeta"},
       "[HKEY_CLASSES_ROOT\\Alpha]\n"},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.write_registry(c.sections);
    auto root = open_key(Root::ClassesRoot, "");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(subkey_names(*root), c.listed) << c.sections;
    // Writing the file back spells each key as it was stored.
    ASSERT_TRUE(create_key(Root::ClassesRoot, "Written").has_value());
    EXPECT_NE(testing::read_file(sandbox.registry_file()).find(c.written), std::string::npos)
        << c.sections;
  }
}

std::string numbered_keys(int count, std::string_view value) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    body += fmt::format(
        "[HKEY_CLASSES_ROOT\\.ext{0}]\n@=\"Vendor.Type.{0}\"\n\"Text\"=\"{1} {0}\"\n"
        "\"Number\"=dword:{0:08x}\n\"Blob\"=hex:{2:02x},ff\n\n",
        i, value, i % 256);
  }
  return body;
}

// Many keys and values: every one reads back as written, and a key opened
// before the file changed still reads the file as it was then, however many
// times the file is parsed again since.
TEST(RegistryFile, ManyValuesReadBackAndAnOpenKeyKeepsItsOwnFile) {
  Sandbox sandbox;
  constexpr int kKeys = 3000;
  sandbox.write_registry(numbered_keys(kKeys, "first"));
  auto kept = open_key(Root::ClassesRoot, ".ext2999");
  ASSERT_TRUE(kept.has_value());

  for (std::string_view round : {"second", "third", "fourth"}) {
    sandbox.write_registry(
        numbered_keys(kKeys, round) +
        "[-HKEY_CLASSES_ROOT\\.ext7]\n\n[HKEY_CLASSES_ROOT\\.ext8]\n\"Text\"=-\n");
    for (int i : {0, 1, 9, 1234, kKeys - 1}) {
      auto key = open_key(Root::ClassesRoot, fmt::format(".ext{}", i));
      ASSERT_TRUE(key.has_value()) << i;
      EXPECT_EQ(read_text_value(*key, ""), fmt::format("Vendor.Type.{}", i));
      EXPECT_EQ(read_text_value(*key, "text"), fmt::format("{} {}", round, i));
      auto number = key->query_value("Number");
      ASSERT_TRUE(number.has_value());
      EXPECT_EQ(number->data, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i),
                                                         static_cast<std::uint8_t>(i >> 8), 0, 0}));
      auto blob = key->query_value("Blob");
      ASSERT_TRUE(blob.has_value());
      EXPECT_EQ(blob->data, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i % 256), 0xff}));
    }
    EXPECT_FALSE(open_key(Root::ClassesRoot, ".ext7").has_value());
    auto emptied = open_key(Root::ClassesRoot, ".ext8");
    ASSERT_TRUE(emptied.has_value());
    EXPECT_EQ(read_text_value(*emptied, "Text"), std::nullopt);
    EXPECT_EQ(read_text_value(*emptied, ""), "Vendor.Type.8");

    EXPECT_EQ(read_text_value(*kept, "Text"), "first 2999") << round;
  }
  auto root = open_key(Root::ClassesRoot, "");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(subkey_names(*root).size(), static_cast<size_t>(kKeys - 1));
}

}  // namespace
}  // namespace brelvix::platform::registry
