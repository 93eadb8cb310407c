#include "support/time.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "support/time_zone.h"

namespace brelvix::timefmt {
namespace {

using testing::TimeZone;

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
  Clock::time_point when = Clock::from_time_t(1741338902);
  {
    TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(format_local(when, "%H:%M:%S%.3f"), "10:15:02.000");
    EXPECT_EQ(to_local(when).hour, 10);
  }
  {
    TimeZone kathmandu("NPT-5:45");
    EXPECT_EQ(format_local(when, "%Y-%m-%d %H:%M"), "2025-03-07 15:00");
  }
  {
    TimeZone st_johns("NST3:30NDT,M3.2.0,M11.1.0");
    EXPECT_EQ(format_local(when, "%d %H:%M"), "07 05:45");
  }
}

// Instants before 1970 have stamps of their own fields too (the C runtime of
// Windows converts none of them).
TEST(TimeFormat, StampsOfFarInstantsAreWhole) {
  TimeZone utc("UTC0");
  const std::pair<long long, std::string_view> cases[] = {
      {-1, "1969-12-31 23:59:59.999"},
      {-2208988800000 + 7, "1900-01-01 00:00:00.007"},
      {-31536000000 + 250, "1969-01-01 00:00:00.250"},
      {9223372036854, "2262-04-11 23:47:16.854"},
  };
  for (const auto& [ms, text] : cases) {
    Clock::time_point when{std::chrono::milliseconds(ms)};
    StampBuffer buffer;
    EXPECT_EQ(format_local_stamp(when, buffer), text) << ms;
    EXPECT_EQ(format_local(when, "%Y-%m-%d %H:%M:%S%.3f"), text) << ms;
    EXPECT_EQ(format_utc(when, "%Y-%m-%d %H:%M:%S%.3f"), text) << ms;
  }
}

// The log's stamp is written by hand; it must read as format_local's does,
// across offsets, daylight-saving switches, millisecond edges and early years.
TEST(TimeFormat, LogStampReadsAsTheFormattedLocalTime) {
  const long long instants_ms[] = {
      0,                   // the epoch
      1741338902005,       // 2025-03-07 09:15:02.005 UTC
      1743296399999,       // 2025-03-30 00:59:59.999 UTC, just before Berlin springs forward
      1743296400000,       // the switch itself
      1761440400000,       // 2025-10-26 01:00:00 UTC, Berlin falls back
      1767225599999,       // the last millisecond of 2025 UTC
      -1,                  // the last millisecond before the epoch
      -2208988800000 + 7,  // 1900-01-01 00:00:00.007 UTC
      9223372036854,       // 2262-04-11 23:47:16.854 UTC, the last millisecond the clock holds
  };
  for (const char* zone :
       {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "NST3:30NDT,M3.2.0,M11.1.0", "NPT-5:45"}) {
    TimeZone in_zone(zone);
    for (long long ms : instants_ms) {
      Clock::time_point when{std::chrono::milliseconds(ms)};
      StampBuffer buffer;
      EXPECT_EQ(format_local_stamp(when, buffer), format_local(when, "%Y-%m-%d %H:%M:%S%.3f"))
          << zone << " at " << ms << " ms";
    }
  }
}

// One TZ text need not convert alike each time it is taken up: Windows'
// runtime keeps the daylight-saving bias of the system zone it read last, so
// "ABC-10:30DEF" gains its daylight hour in July only until a system zone
// without daylight saving (the test machine's UTC) has been read. Each stamp
// is what the runtime converts to at that moment. In a process of its own, so
// that its runtime has read no system zone before.
TEST(TimeFormat, LogStampAfterAnotherZoneIsTheRuntimesConversionNow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr std::string_view kFormat = "%Y-%m-%d %H:%M:%S%.3f";
        const Clock::time_point first{std::chrono::milliseconds(1752602400100)};
        const Clock::time_point second = first + std::chrono::milliseconds(1);
        StampBuffer buffer;
        std::string stamps[2];
        std::string converted[2];
        {
          TimeZone zone("ABC-10:30DEF");
          stamps[0] = format_local_stamp(first, buffer);
          converted[0] = format_local(first, kFormat);
          zone.set("");  // the system's zone
          zone.set("ABC-10:30DEF");
          stamps[1] = format_local_stamp(second, buffer);
          converted[1] = format_local(second, kFormat);
        }
        std::fprintf(stderr, "stamps %s, %s; converted %s, %s\n", stamps[0].c_str(),
                     stamps[1].c_str(), converted[0].c_str(), converted[1].c_str());
        std::_Exit(stamps[0] == converted[0] && stamps[1] == converted[1] ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brelvix::timefmt
