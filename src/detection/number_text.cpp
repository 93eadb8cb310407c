/*
 * Parses number text strictly. read_unsigned accepts only ASCII digits after an optional plus and
 * stops at the 32-bit limit. read_floating first checks the whole text against its own decimal
 * grammar and only then hands it to std::from_chars. When from_chars reports an out-of-range
 * result, magnitude chooses between infinity and zero.
 */
#include "detection/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace brelvix::detection {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the text side is lowered, so callers must pass word already in lowercase.
    if (ascii_lower(text[i]) != word[i]) return false;
  }
  return true;
}

// Decimal order of magnitude of a well-formed number without sign: where its
// first non-zero digit stands relative to the units place, exponent included.
// Only used to tell an overflow from an underflow.
long long magnitude(std::string_view number) {
  long long order = 0;
  bool seen_nonzero = false, after_point = false;
  size_t i = 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    char c = number[i];
    if (c == '.') {
      after_point = true;
    } else if (!seen_nonzero) {
      // Example: "120" ends at 3 (1 for the first digit, plus one for each later integer digit)
      // and "0.05" ends at -1 (one decrement for each leading fractional zero). A positive order
      // means the value is at least 1.
      if (c != '0') {
        seen_nonzero = true;
        if (!after_point) order = 1;
      } else if (after_point) {
        --order;
      }
    } else if (!after_point) {
      ++order;
    }
  }
  if (i < number.size()) {
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    long long exponent = 0;
    for (; i < number.size(); ++i) {
      // Capping the accumulation near 2^40 keeps a very long exponent from overflowing, and the
      // cap is still far beyond any double's range.
      if (exponent < (1LL << 40)) exponent = exponent * 10 + (number[i] - '0');
    }
    order += negative ? -exponent : exponent;
  }
  return order;
}

}  // namespace

std::optional<std::uint32_t> read_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps value below 2^32 * 10, so the 64-bit accumulator cannot
    // wrap.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<double> read_floating(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_ascii_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [ "." digits ] | "." digits, then [ e [sign] digits ]
  size_t i = 0, digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // At least one digit is required on one side of the point, so "." and "e5" fail here.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  // Any leftover character rejects the text, such as a trailing space or the x in "0x10".
  if (i != text.size()) return std::nullopt;

  double value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // The sign was already removed, so magnitude sees only digits, the point and the exponent.
    // "1e400" has order 401 and becomes infinity; "1e-400" has order -399 and becomes zero.
    value = magnitude(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return sign * value;
}

}  // namespace brelvix::detection
