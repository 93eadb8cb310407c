#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brelvix::updater {

// A semantic version (semver.org 2.0.0): MAJOR.MINOR.PATCH, an optional
// pre-release after "-" and optional build metadata after "+".
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, in order
  std::vector<std::string> build;        // kept for printing, never compared

  std::string to_string() const;
};

// Reads a version; the error says what is wrong with it.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Precedence: numbers first, then a pre-release ranks below the plain
// version, identifiers compared left to right (numeric ones by value and
// below alphanumeric ones, the longer list winning a tie). Build metadata is
// ignored, so two versions that differ only there are equivalent.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace brelvix::updater
