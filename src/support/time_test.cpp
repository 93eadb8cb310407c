#include "support/time.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace brelvix::timefmt {
namespace {

TEST(TimeFormat, AddsMillisecondsWithThreeDigits) {
  // 2025-03-07 09:15:02.005 UTC
  Clock::time_point when = Clock::from_time_t(1741338902) + std::chrono::milliseconds(5);
  EXPECT_EQ(format_utc(when, "%Y-%m-%d %H:%M:%S%.3f"), "2025-03-07 09:15:02.005");
  EXPECT_EQ(format_utc(when, "%Y%m%d_%H%M%S"), "20250307_091502");
  CivilTime utc = to_utc(when);
  EXPECT_EQ(utc.year, 2025);
  EXPECT_EQ(utc.hour, 9);
  EXPECT_EQ(utc.millisecond, 5);
}

TEST(TimeFormat, LocalTimeFollowsTheTimeZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  Clock::time_point when = Clock::from_time_t(1741338902);
  EXPECT_EQ(format_local(when, "%H:%M:%S%.3f"), "10:15:02.000");
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace brelvix::timefmt
