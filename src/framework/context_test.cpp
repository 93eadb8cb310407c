/*
 * Checks that glob_match compares whole labels case-sensitively with '*' and '?' wildcards, and
 * that "*" matches an empty label.
 */
#include "framework/context.h"

#include <gtest/gtest.h>

namespace brelvix::framework {
namespace {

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
