/*
 * Parses semantic versions and ranks them by precedence. parse_semver cuts off build metadata at
 * the first "+" and then the pre-release at the first "-" of what remains. It splits the core on
 * dots and reads three numbers, refusing leading zeros and values beyond 64 bits.
 * compare_precedence orders the numbers first, then the pre-release identifiers. It relies on the
 * parser having refused leading zeros in numeric pre-release identifiers, so their length alone
 * orders them by value.
 */
#include "updater/semver.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace brelvix::updater {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII letters, digits and "-"; "_" or any other byte is refused.
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

std::expected<std::uint64_t, std::string> parse_number(std::string_view part, const char* name) {
  if (part.empty()) return std::unexpected(fmt::format("empty {} version number", name));
  if (!all_digits(part)) {
    return std::unexpected(fmt::format("invalid character in {} version number", name));
  }
  // A lone "0" is allowed; "03" is not.
  if (part.size() > 1 && part[0] == '0') {
    return std::unexpected(fmt::format("leading zero in {} version number", name));
  }
  std::uint64_t value = 0;
  for (char c : part) {
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying. For 18446744073709551616, the value before the last digit is
    // 1844674407370955161, which is above (max - 6) / 10 = 1844674407370955160, so the number is
    // refused. A last digit of 5 passes and gives the 64-bit maximum.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::unexpected(fmt::format("{} version number is too large", name));
    }
    value = value * 10 + digit;
  }
  return value;
}

std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text,
                                                                       bool pre_release) {
  const char* what = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    // Splits on every dot, so a leading, trailing or doubled dot yields an empty identifier. An
    // empty text after "-" or "+" does too.
    std::size_t dot = text.find('.', start);
    std::string_view id =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return std::unexpected(fmt::format("empty identifier in {}", what));
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return std::unexpected(fmt::format("invalid character in {}", what));
    }
    // Leading zeros are refused only in all-digit pre-release identifiers: "0a1" passes, and so
    // does build metadata such as "007".
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return std::unexpected("leading zero in numeric pre-release identifier");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Numeric identifiers carry no leading zeros, so a longer one is larger.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Example: "10" outranks "9" by length. Equal lengths fall back to text order, which for digits
  // is numeric order.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto fail = [&](const std::string& why) {
    return std::unexpected(fmt::format("invalid semantic version '{}': {}", text, why));
  };
  std::string_view rest = text;
  std::string_view build_text;
  bool has_build = false;
  // Build metadata is cut off first, so a "-" inside it, as in "1.0.0+x-y", does not start a
  // pre-release.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  std::string_view pre_text;
  bool has_pre = false;
  // The first "-" starts the pre-release; later ones, as in "alpha.x-y", belong to its
  // identifiers.
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }

  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if (i < 2) {
      if (dot == std::string_view::npos) return fail("expected MAJOR.MINOR.PATCH");
      parts[i] = rest.substr(0, dot);
      rest = rest.substr(dot + 1);
    } else {
      if (dot != std::string_view::npos) return fail("expected MAJOR.MINOR.PATCH");
      parts[i] = rest;
    }
  }

  SemVer v;
  static constexpr const char* kNames[3] = {"major", "minor", "patch"};
  // Field pointers let one loop parse all three numbers, each with its name for the error.
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(parts[i], kNames[i]);
    if (!n) return fail(n.error());
    *fields[i] = *n;
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre_text, true);
    if (!ids) return fail(ids.error());
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_text, false);
    if (!ids) return fail(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) s += fmt::format("-{}", fmt::join(pre_release, "."));
  if (!build.empty()) s += fmt::format("+{}", fmt::join(build, "."));
  return s;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Reached only when the numbers are equal. If either side has no pre-release, the one without
  // ranks higher, and two versions without one are equal.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // The plain version outranks any of its pre-releases.
    return b.pre_release.size() == 0 && a.pre_release.size() == 0 ? std::strong_ordering::equal
           : a.pre_release.empty()                                ? std::strong_ordering::greater
                                                                  : std::strong_ordering::less;
  }
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    bool xn = all_digits(x);
    bool yn = all_digits(y);
    std::strong_ordering c = std::strong_ordering::equal;
    if (xn && yn) {
      c = compare_numeric(x, y);
    } else if (xn != yn) {
      // A numeric identifier ranks below an alphanumeric one.
      c = xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      // Alphanumeric identifiers compare byte by byte in ASCII order, so "Beta" ranks below
      // "alpha".
      c = x.compare(y) <=> 0;
    }
    if (c != 0) return c;
  }
  // When all shared identifiers are equal, the longer list ranks higher, so "alpha" ranks below
  // "alpha.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace brelvix::updater
