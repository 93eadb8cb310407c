/*
 * Tests parsing, printing and precedence of semantic versions: accepted and refused texts, an
 * ordered list checked pair by pair in both directions, and build metadata being ignored.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace brelvix::updater {
namespace {

// Records a test failure for an unreadable text but returns a default 0.0.0, so the calling test
// can go on.
SemVer v(std::string_view text) {
  auto parsed = parse_semver(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
  return parsed.value_or(SemVer{});
}

TEST(SemVer, ReadsAllParts) {
  SemVer s = v("1.20.300-alpha.7.x-y+build.007");
  EXPECT_EQ(s.major, 1u);
  EXPECT_EQ(s.minor, 20u);
  EXPECT_EQ(s.patch, 300u);
  EXPECT_EQ(s.pre_release, (std::vector<std::string>{"alpha", "7", "x-y"}));
  EXPECT_EQ(s.build, (std::vector<std::string>{"build", "007"}));
  EXPECT_EQ(s.to_string(), "1.20.300-alpha.7.x-y+build.007");
  // The 64-bit maximum is the largest accepted number; one more is in the refused list.
  EXPECT_EQ(v("18446744073709551615.0.0").major, 18446744073709551615u);
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
  // Includes "1.2.3-01" (a leading zero in a numeric identifier), "1.2.3-a_b" (an underscore) and
  // surrounding spaces, none of which the parser skips.
  for (std::string_view bad :
       {"",           "1",         "1.2",    "1.2.3.4",  "01.2.3",     "1.02.3",
        "1.2.03",     "v1.2.3",    "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
        "1.2.3+a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ",   "1.-2.3",     "18446744073709551616.0.0",
        "1.2.3-+x",   "1.2.x",     "1..3"}) {
    EXPECT_FALSE(parse_semver(bad).has_value()) << "'" << bad << "'";
  }
  EXPECT_EQ(parse_semver("1.2").error(),
            "invalid semantic version '1.2': expected MAJOR.MINOR.PATCH");
}

// Each version ranks strictly below the next one.
TEST(SemVer, PrecedenceFollowsTheOrderOfReleases) {
  const char* ordered[] = {"0.0.9",       "0.0.53",        "0.0.54-0",       "0.0.54-2",
                           "0.0.54-10",   "0.0.54-alpha",  "0.0.54-alpha.1", "0.0.54-alpha.beta",
                           "0.0.54-beta", "0.0.54-beta.2", "0.0.54-beta.11", "0.0.54-rc.1",
                           "0.0.54",      "0.0.55",        "0.1.0",          "0.10.0",
                           "1.0.0",       "2.0.0",         "10.0.0"};
  // Only adjacent entries are compared, each pair both ways.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_EQ(compare_precedence(v(ordered[i]), v(ordered[i + 1])), std::strong_ordering::less)
        << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(compare_precedence(v(ordered[i + 1]), v(ordered[i])), std::strong_ordering::greater)
        << ordered[i + 1] << " > " << ordered[i];
  }
}

// The running version the program's package information carries.
TEST(SemVer, TheProgramsOwnVersion) {
  SemVer own = v("0.0.54");
  EXPECT_EQ(own.major, 0u);
  EXPECT_EQ(own.minor, 0u);
  EXPECT_EQ(own.patch, 54u);
  EXPECT_EQ(own.to_string(), "0.0.54");
}

TEST(SemVer, BuildMetadataDoesNotCount) {
  EXPECT_EQ(compare_precedence(v("0.0.54+build.9"), v("0.0.54")), std::strong_ordering::equal);
  EXPECT_EQ(compare_precedence(v("1.0.0-rc.1+a"), v("1.0.0-rc.1+b")), std::strong_ordering::equal);
  // Long numeric identifiers compare by value, not as text and without overflow.
  EXPECT_EQ(
      compare_precedence(v("1.0.0-99999999999999999999999"), v("1.0.0-100000000000000000000000")),
      std::strong_ordering::less);
}

}  // namespace
}  // namespace brelvix::updater
