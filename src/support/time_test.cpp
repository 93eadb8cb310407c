#include "support/time.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/posix/time_zone.h"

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

// The log's stamp is written by hand; it must read as format_local's does,
// across offsets, daylight-saving switches, millisecond edges and early years.
TEST(TimeFormat, LogStampReadsAsTheFormattedLocalTime) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  const long long instants_ms[] = {
      0,                   // the epoch
      1741338902005,       // 2025-03-07 09:15:02.005 UTC
      1743296399999,       // 2025-03-30 00:59:59.999 UTC, just before Berlin springs forward
      1743296400000,       // the switch itself
      1761440400000,       // 2025-10-26 01:00:00 UTC, Berlin falls back
      1767225599999,       // the last millisecond of 2025 UTC
      -1,                  // the last millisecond before the epoch
      -2208988800000 + 7,  // 1900-01-01 00:00:00.007 UTC
      253402300799999,     // 9999-12-31 23:59:59.999 UTC
  };
  for (const char* zone : {"UTC0", "Europe/Berlin", "America/St_Johns", "Asia/Kathmandu"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    for (long long ms : instants_ms) {
      Clock::time_point when{std::chrono::milliseconds(ms)};
      StampBuffer buffer;
      EXPECT_EQ(format_local_stamp(when, buffer), format_local(when, "%Y-%m-%d %H:%M:%S%.3f"))
          << zone << " at " << ms << " ms";
    }
  }
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// A thread's stamps within one second share a conversion to local time;
// a step to the next second, a clock set back, and a zone taken up afresh
// within the second must each show at once.
TEST(TimeFormat, LogStampFollowsEachSecondAndEachZoneChange) {
  struct Step {
    const char* zone;
    long long ms;
    const char* stamp;
  };
  const Step steps[] = {
      {"UTC0", 1741338902005, "2025-03-07 09:15:02.005"},
      {"UTC0", 1741338902999, "2025-03-07 09:15:02.999"},
      {"UTC0", 1741338903000, "2025-03-07 09:15:03.000"},
      {"UTC0", 1741338902500, "2025-03-07 09:15:02.500"},           // the clock set back
      {"Europe/Berlin", 1741338902501, "2025-03-07 10:15:02.501"},  // the same second
      {"XYZ-2", 1741338902502, "2025-03-07 11:15:02.502"},
      {"XYZ-3", 1741338902503, "2025-03-07 12:15:02.503"},  // the same name, another offset
      {"Asia/Kathmandu", 1741338902505, "2025-03-07 15:00:02.505"},
      {"Asia/Kathmandu", 1741338902506, "2025-03-07 15:00:02.506"},
  };
  testing::ScopedTimeZone zone(steps[0].zone);
  for (const Step& step : steps) {
    zone.set(step.zone);
    StampBuffer buffer;
    EXPECT_EQ(format_local_stamp(Clock::time_point{std::chrono::milliseconds(step.ms)}, buffer),
              step.stamp)
        << step.zone << " at " << step.ms << " ms";
  }
}

}  // namespace
}  // namespace brelvix::timefmt
