/*
 * Table-driven tests of the UTF-8 helpers in text.h, each row pairing an input's bytes with the
 * exact bytes or answer expected. A row that fails streams its input, so the case that broke shows
 * in the output.
 */
#include "support/text.h"

#include <gtest/gtest.h>

namespace brelvix::text {
namespace {

TEST(Utf8, SanitizeReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated sequence: one U+FFFD
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                          // a real U+FFFD stays
  };
  // The encoded surrogate yields three U+FFFD because ED may only be followed by 80 to 9F, so each
  // of its bytes is a subpart alone, while the truncated E2 82 is one subpart.
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_utf8(c.in), c.out);
    // The validity check must agree with the sanitizer: input counts as valid exactly when
    // sanitizing leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(Utf16, RoundTripsAndReplacesLoneSurrogates) {
  std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, é, 😀
  // The emoji takes a surrogate pair in UTF-16, so this round trip checks pairing in both
  // directions.
  EXPECT_EQ(utf16le_to_utf8(utf8_to_utf16le(text)), text);
  // The length argument is needed: built from the literal alone, the string would stop at the NUL.
  EXPECT_EQ(utf8_to_utf16le("A"), std::string("A\0", 2));
  // Bytes 3D D8 read little-endian are 0xD83D, a high surrogate followed by 'A' rather than a low
  // one, so it alone becomes U+FFFD.
  EXPECT_EQ(utf16le_to_utf8(std::string("\x3D\xD8"
                                        "A\x00",
                                        4)),
            "\xEF\xBF\xBD"
            "A");
}

TEST(Lower, UsesFullUnicodeMappings) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Adobe ILLUSTRATOR 2025", "adobe illustrator 2025"},
      {"ÄÖÜ", "äöü"},
      {"\xC4\xB0", "i\xCC\x87"},  // İ -> i + combining dot above
      {"ΟΔΟΣ", "οδος"},           // final sigma
      {"ΣΑ", "σα"},               // not final
      {"\xE2\x84\xAA", "k"},      // KELVIN SIGN
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

// Names compare as Windows compares them: one upper-case character for one,
// never the longer full mappings.
TEST(IgnoringCase, UpperCasesOneCharacterForOne) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Support Files", "support files", true},
      {"\xC3\xA4rger", "\xC3\x84RGER", true},                          // ärger, ÄRGER
      {"\xCE\xBF\xCE\xB4\xCF\x82", "\xCE\x9F\xCE\x94\xCE\xA3", true},  // οδος (final sigma), ΟΔΟΣ
      {"gro\xC3\x9F", "GROSS", false},                                 // ß is never "SS"
      {"file", "files", false},
      {"a\xFF", "A\xFF", true},  // bytes that are not UTF-8 stay
      {"a\xFF", "a\xFE", false},
  };
  // Final sigma upper-cases simply to Σ, so it matches ΟΔΟΣ; ß has no one-character capital and
  // stays ß.
  for (const Case& c : cases) {
    EXPECT_EQ(equal_ignoring_case(c.a, c.b), c.equal) << c.a << " " << c.b;
    // Comparing upper-cased copies must give the same answer as the direct comparison.
    EXPECT_EQ(to_upper(c.a) == to_upper(c.b), c.equal) << c.a << " " << c.b;
  }
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim(" \t\n1.2.3\r\n"), "1.2.3");
  EXPECT_EQ(trim("\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8"), "x");  // NBSP, ideographic space, LS
  EXPECT_EQ(trim("\xEF\xBB\xBF"
                 "1.0"),
            "\xEF\xBB\xBF"
            "1.0")
      << "a byte-order mark is no blank";
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "1"),
            "\xE2\x80\x8B"
            "1")
      << "zero-width space is no White_Space";
  EXPECT_EQ(trim("   "), "");
  EXPECT_TRUE(is_white_space(0x85));
  EXPECT_FALSE(is_white_space(0x180E));
}

TEST(DebugQuote, EscapesLikeADebugPrinter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"1.2.3", "\"1.2.3\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"it's", "\"it's\""},
      {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
      {std::string("nul\0", 4), "\"nul\\0\""},
      {"\x7F", "\"\\u{7f}\""},
      {"\xC2\xA0", "\"\\u{a0}\""},
      {"\xEF\xBB\xBF"
       "1",
       "\"\\u{feff}1\""},
      {"é✓", "\"é✓\""},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quote(c.in), c.out);
}

}  // namespace
}  // namespace brelvix::text
