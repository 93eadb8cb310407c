#include "framework/context.h"

#include <gtest/gtest.h>

namespace brelvix::framework {
namespace {

TEST(SemVer, Parses) {
  SemVer v = parse_semver("0.0.54").value();
  EXPECT_EQ(v.major, 0u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.patch, 54u);
  EXPECT_EQ(v.to_string(), "0.0.54");
  SemVer full = parse_semver("1.2.3-rc.1+build.5").value();
  EXPECT_EQ(full.pre, "rc.1");
  EXPECT_EQ(full.build, "build.5");
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-", "1..3"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(SemVer, Orders) {
  const char* ascending[] = {"0.0.53",      "0.0.54", "0.0.55-alpha", "0.0.55-alpha.1",
                             "0.0.55-beta", "0.0.55", "0.1.0",        "1.0.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(compare(parse_semver(ascending[i]).value(), parse_semver(ascending[i + 1]).value()),
              0)
        << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_EQ(compare(parse_semver("1.0.0+a").value(), parse_semver("1.0.0+b").value()), 0);
}

TEST(Glob, MatchesWholeLabels) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("main", "Main"));
  EXPECT_TRUE(glob_match("m*", "main"));
  EXPECT_TRUE(glob_match("m??n", "main"));
  EXPECT_TRUE(glob_match("*", ""));
}

}  // namespace
}  // namespace brelvix::framework
