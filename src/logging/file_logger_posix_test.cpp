#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "logging/file_logger.h"
#include "support/sandbox.h"
#include "support/time_zone.h"

namespace brelvix::logging {
namespace {

// The seconds since the epoch that a line's stamp names, read as if in UTC.
long long stamp_seconds(const std::string& line) {
  std::tm tm{};
  int ms = 0;
  EXPECT_EQ(std::sscanf(line.c_str(), "[%d-%d-%d %d:%d:%d.%d]", &tm.tm_year, &tm.tm_mon,
                        &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms),
            7)
      << line;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<long long>(::timegm(&tm));
}

// A folder that ends with a separator gets no second one.
TEST(LogDir, AddsNoSeparatorAfterOneTheFolderEndsWith) {
  testing::Sandbox sandbox;
  const std::string local = sandbox.local_app_data().native() + "/";
  sandbox.set_env("LOCALAPPDATA", local.c_str());
  EXPECT_EQ(log_dir().value().native(), local + "ZerozovAdidodAdozuziro/logs");
  EXPECT_EQ(log_file_path().value().native(), local + "ZerozovAdidodAdozuziro/logs/installer.log");
}

// A zone taken up between two records of one second shows in the second one.
TEST(FileLoggerZone, ARecordAfterAZoneChangeCarriesTheNewZone) {
  testing::Sandbox sandbox;
  const platform::Path log = sandbox.local_app_data() / "ZerozovAdidodAdozuziro/logs/installer.log";
  std::filesystem::create_directories(log.parent_path());
  testing::TimeZone zone("UTC0");
  FileLogger::log({log::Level::Info, "t", "in UTC"});
  zone.set("XYZ-5:30");
  FileLogger::log({log::Level::Info, "t", "five and a half hours east"});
  zone.set("UTC0");
  FileLogger::log({log::Level::Info, "t", "in UTC again"});

  std::string text = testing::read_file(log);
  size_t second = text.find('\n') + 1, third = text.find('\n', second) + 1;
  ASSERT_NE(third, 0u) << text;
  long long east = stamp_seconds(text.substr(second)) - stamp_seconds(text);
  long long back = stamp_seconds(text.substr(third)) - stamp_seconds(text);
  // A second boundary may fall between two records.
  EXPECT_GE(east, 5 * 3600 + 30 * 60);
  EXPECT_LE(east, 5 * 3600 + 30 * 60 + 1);
  EXPECT_GE(back, 0);
  EXPECT_LE(back, 1);
}

}  // namespace
}  // namespace brelvix::logging
