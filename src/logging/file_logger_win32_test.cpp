// The log's paths as Windows names them: the user's own local application
// data, not a sandbox's.

#include <gtest/gtest.h>

#include "logging/file_logger.h"
#include "platform/known_folders.h"

namespace brelvix::logging {
namespace {

TEST(LogDirOnWindows, ReadsAsTheUsersLocalAppDataWithTheFixedPiece) {
  std::optional<platform::Path> local = platform::known_folder(platform::KnownFolder::LocalAppData);
  ASSERT_TRUE(local.has_value());
  const std::string folder = platform::path_to_text(*local);
  ASSERT_TRUE(folder.ends_with("\\AppData\\Local")) << folder;
  EXPECT_EQ(platform::path_to_text(log_dir().value()), folder + "\\ZerozovAdidodAdozuziro/logs");
  EXPECT_EQ(platform::path_to_text(log_file_path().value()),
            folder + "\\ZerozovAdidodAdozuziro/logs\\installer.log");
}

}  // namespace
}  // namespace brelvix::logging
