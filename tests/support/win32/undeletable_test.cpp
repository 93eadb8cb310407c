/*
 * Checks that a file held by an Undeletable resists deletion, both direct and recursive, with the
 * reported error code, and that it can be deleted once the hold ends.
 */
#include "support/undeletable.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace brelvix::testing {
namespace {

TEST(Win32Undeletable, DeletionFailsWithItsErrorWhileItLives) {
  Sandbox sandbox;
  platform::Path file = sandbox.root() / "folder" / "held.txt";
  write_file(file, "x");
  {
    Undeletable hold(file);
    ASSERT_TRUE(hold.ready()) << hold.why();
    EXPECT_FALSE(::DeleteFileW(file.c_str()));
    // GetLastError is read right after DeleteFileW, before any other call can overwrite it.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(hold.error_code()));
    std::error_code error;
    std::filesystem::remove_all(file.parent_path(), error);
    EXPECT_TRUE(error);
    EXPECT_TRUE(std::filesystem::exists(file));
  }
  // The inner scope has ended, so the handle is closed and deletion now succeeds.
  EXPECT_TRUE(::DeleteFileW(file.c_str()));
}

}  // namespace
}  // namespace brelvix::testing
