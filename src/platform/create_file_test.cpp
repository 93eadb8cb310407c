/*
 * Checks that create_or_truncate_file makes an empty file and empties a file that has content. It
 * also checks that a missing folder is reported with the system's own error text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_append.h"
#include "support/sandbox.h"
#include "support/system_texts.h"

namespace brelvix::platform {
namespace {

TEST(CreateOrTruncateFile, CreatesTruncatesAndReportsTheSystemError) {
  testing::Sandbox sandbox;
  const Path path = sandbox.root() / "made.bin";
  ASSERT_TRUE(create_or_truncate_file(path).has_value());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  testing::write_file(path, "old content");
  ASSERT_TRUE(create_or_truncate_file(path).has_value());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // The folder is not created along the way, so this fails with path-not-found.
  auto missing = create_or_truncate_file(sandbox.root() / "no-such-folder/x.bin");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), testing::system_text(testing::SystemError::PathNotFound));
}

}  // namespace
}  // namespace brelvix::platform
