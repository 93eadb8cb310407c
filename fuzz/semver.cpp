// The semantic-version reader: it reads exactly the versions of semver.org
// 2.0.0 whose numbers fit 64 bits, prints them back as written, and its
// precedence is a consistent order.

#include <cstdint>
#include <regex>

#include "fuzz_support.h"
#include "updater/semver.h"

namespace {

using brelvix::updater::compare_precedence;
using brelvix::updater::parse_semver;

// The regular expression semver.org gives for a valid version.
const std::regex& semver_pattern() {
  static const std::regex pattern(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
      R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
  return pattern;
}

bool fits_64_bits(const std::string& digits) {
  return digits.size() < 20 || (digits.size() == 20 && digits <= "18446744073709551615");
}

bool grammar_accepts(std::string_view text) {
  // std::regex reads '$' before a final line feed too; the grammar has no white space.
  if (text.find_first_of("\n\r") != std::string_view::npos) return false;
  std::string s(text);
  std::smatch m;
  if (!std::regex_match(s, m, semver_pattern())) return false;
  return fits_64_bits(m[1]) && fits_64_bits(m[2]) && fits_64_bits(m[3]);
}

std::strong_ordering reversed(std::strong_ordering o) { return 0 <=> o; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Versions are short; long inputs only slow the regular expression down.
  if (size > 256) return 0;
  std::string_view text = fuzz::as_text(data, size);

  auto version = parse_semver(text);
  if (version.has_value() != grammar_accepts(text)) {
    fuzz::finding(version ? "a text that is not a semantic version was read as one"
                          : "a semantic version was refused");
  }
  if (version) {
    if (version->to_string() != text) fuzz::finding("a version prints back otherwise");
    if (compare_precedence(*version, *version) != std::strong_ordering::equal) {
      fuzz::finding("a version does not equal itself");
    }
  }

  // Two versions either side of the first blank: the order is antisymmetric.
  std::size_t cut = text.find(' ');
  if (cut == std::string_view::npos) return 0;
  auto a = parse_semver(text.substr(0, cut));
  auto b = parse_semver(text.substr(cut + 1));
  if (a && b && compare_precedence(*a, *b) != reversed(compare_precedence(*b, *a))) {
    fuzz::finding("precedence is not antisymmetric");
  }
  return 0;
}
