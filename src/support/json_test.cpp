#include "support/json.h"

#include <gtest/gtest.h>

namespace brelvix::json {
namespace {

using namespace std::string_literals;

// label becomes the generated test's name; bytes is built with the s literal so embedded NULs stay
// in it.
struct NulCase {
  const char* label;
  std::string bytes;
};

class NulBytes : public ::testing::TestWithParam<NulCase> {};

// No JSON text holds a raw NUL, wherever it stands: after the value, inside a
// string or between tokens.
TEST_P(NulBytes, AreNeverJson) { EXPECT_FALSE(parse_strict(GetParam().bytes).has_value()); }

// The name generator uses each case's label, so a failure names the position of the NUL.
INSTANTIATE_TEST_SUITE_P(
    Positions, NulBytes,
    ::testing::Values(NulCase{"after_a_number_then_text", "2\0x"s},
                      NulCase{"after_a_number", "2\0"s}, NulCase{"after_white_space", "2 \0"s},
                      NulCase{"after_an_object_then_another", "{\"code\":200}\0{\"code\":500}"s},
                      NulCase{"inside_a_string", "\"a\0b\""s},
                      NulCase{"between_tokens", "[1,\0 2]"s}, NulCase{"alone", "\0"s}),
    [](const ::testing::TestParamInfo<NulCase>& info) { return std::string(info.param.label); });

TEST(ParseStrict, EscapedNulIsText) {
  // The escape decodes to a real NUL byte in the text, unlike the raw NUL refused above.
  auto value = parse_strict(R"(["a\u0000b", 2])");
  ASSERT_TRUE(value);
  ASSERT_EQ(value->items.size(), 2u);
  EXPECT_EQ(value->items[0].text, "a\0b"s);
  EXPECT_EQ(value->items[1].integer, 2);
}

TEST(ParseStrict, KeepsKeysInOrderWithRepeats) {
  // Leading space and a trailing CR LF are allowed. The repeated key "b" gives two members, the
  // second a Number because it is 2.5.
  auto value = parse_strict(" {\"b\":1,\"a\":{\"c\":null},\"b\":2.5}\r\n");
  ASSERT_TRUE(value);
  ASSERT_EQ(value->kind, Value::Kind::Object);
  ASSERT_EQ(value->members.size(), 3u);
  EXPECT_EQ(value->members[0].first, "b");
  EXPECT_EQ(value->members[0].second.kind, Value::Kind::Integer);
  EXPECT_EQ(value->members[1].first, "a");
  EXPECT_EQ(value->members[1].second.members.at(0).first, "c");
  EXPECT_EQ(value->members[2].second.kind, Value::Kind::Number);
}

}  // namespace
}  // namespace brelvix::json
