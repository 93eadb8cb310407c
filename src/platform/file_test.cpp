/*
 * Tests File's create, create_new and open_read against a sandbox folder. It also tests how
 * join_windows_relative turns backslashes into folder separators here.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "support/system_texts.h"

namespace brelvix::platform {
namespace {

TEST(File, CreateTruncatesAndCreateNewRefusesAnExistingName) {
  testing::Sandbox sandbox;
  Path path = sandbox.root() / "f.bin";
  testing::write_file(path, "old and longer content");
  auto file = File::create(path);
  ASSERT_TRUE(file);
  // The embedded NUL checks that write_all writes by length, not up to a terminator.
  ASSERT_TRUE(file->write_all(std::string_view("new\0", 4)));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(testing::read_file(path), std::string("new\0", 4));

  // The file now exists, so create_new must refuse it rather than truncate it.
  auto again = File::create_new(path);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), testing::system_text(testing::SystemError::FileExists));
  auto missing = File::open_read(sandbox.root() / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 2);
}

TEST(JoinWindowsRelative, BackslashesSeparateFoldersHere) {
  EXPECT_EQ(join_windows_relative("/d", "sub\\file.txt"), Path("/d/sub/file.txt"));
  // A trailing backslash becomes a trailing slash, so the result still ends as a folder.
  EXPECT_EQ(join_windows_relative("/d/", "a/b\\"), Path("/d/a/b/"));
}

}  // namespace
}  // namespace brelvix::platform
