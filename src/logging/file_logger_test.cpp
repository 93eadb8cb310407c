#include "logging/file_logger.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace brelvix::logging {
namespace {

TEST(LogDir, IsLocalAppDataJoinedWithTheFixedFolder) {
  testing::Sandbox sandbox;
  auto dir = log_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->native(), sandbox.local_app_data().native() + "/ZerozovAdidodAdozuziro/logs");
}

}  // namespace
}  // namespace brelvix::logging
