/*
 * Table-driven tests fix which texts read_unsigned and read_floating accept and what values they
 * return. They cover signs, leading zeros, the 32-bit limit, double overflow and underflow, and
 * the special words.
 */
#include "detection/number_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace brelvix::detection {
namespace {

TEST(ReadUnsigned, TakesDigitsWithOneOptionalPlusWithin32Bits) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> value;
  };
  // 4294967295 is the largest uint32 and reads; one more, or eleven digits, must fail. "-0" fails
  // because no minus sign is accepted at all.
  const Case cases[] = {
      {"0", 0u},
      {"29", 29u},
      {"+24", 24u},
      {"024", 24u},
      {"00000000000000000000007", 7u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"x1", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE is not an ASCII digit
  };
  for (const Case& c : cases) {
    // Quoting the text in the failure message makes empty strings and stray spaces visible.
    EXPECT_EQ(read_unsigned(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(ReadFloating, TakesDecimalNotationAndTheWordsInAnyCase) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // 1e400 and 1e-400 take the out-of-range path: overflow gives a signed infinity and underflow
  // gives zero.
  const Case cases[] = {
      {"29", 29.0},
      {"+1.5", 1.5},
      {"-2", -2.0},
      {"5.", 5.0},
      {".5", 0.5},
      {"1e3", 1000.0},
      {"1E+2", 100.0},
      {"25e-1", 2.5},
      {"inf", kInf},
      {"-Inf", -kInf},
      {"INFINITY", kInf},
      {"+infinity", kInf},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"", std::nullopt},
      {"+", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"infin", std::nullopt},
      {"0x10", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1,5", std::nullopt},
      {"nan(1)", std::nullopt},
      {"Beta", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_floating(c.text), c.value) << '"' << c.text << '"';
  }
  // NaN compares unequal to itself, so these cases are checked with isnan instead of the table's
  // EXPECT_EQ.
  for (std::string_view nan : {"nan", "NaN", "-NAN", "+nan"}) {
    std::optional<double> value = read_floating(nan);
    // ASSERT stops the iteration before an empty optional would be dereferenced.
    ASSERT_TRUE(value.has_value()) << nan;
    EXPECT_TRUE(std::isnan(*value)) << nan;
  }
}

}  // namespace
}  // namespace brelvix::detection
