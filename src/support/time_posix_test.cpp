// Zones named in the system's time-zone database.

#include "support/time.h"

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

#include "support/time_zone.h"

namespace brelvix::timefmt {
namespace {

// The database's own rules, past offsets included, reach both the formatted
// time and the log's stamp.
TEST(TimeFormat, ZonesOfTheTimeZoneDatabase) {
  struct Case {
    const char* zone;
    long long ms;
    std::string_view local;
  } cases[] = {
      {"Europe/Berlin", 1741338902005, "2025-03-07 10:15:02.005"},
      {"Europe/Berlin", 1743296399999, "2025-03-30 01:59:59.999"},  // before springing forward
      {"Europe/Berlin", 1743296400000, "2025-03-30 03:00:00.000"},
      {"Europe/Berlin", 1761440400000, "2025-10-26 02:00:00.000"},  // fallen back
      {"America/St_Johns", 1741338902005, "2025-03-07 05:45:02.005"},
      {"Asia/Kathmandu", 1741338902005, "2025-03-07 15:00:02.005"},
      {"Asia/Kathmandu", -1, "1970-01-01 05:29:59.999"},  // +05:30 until 1986
  };
  for (const Case& c : cases) {
    testing::TimeZone zone(c.zone);
    Clock::time_point when{std::chrono::milliseconds(c.ms)};
    StampBuffer buffer;
    EXPECT_EQ(format_local_stamp(when, buffer), c.local) << c.zone << " at " << c.ms;
    EXPECT_EQ(format_local(when, "%Y-%m-%d %H:%M:%S%.3f"), c.local) << c.zone << " at " << c.ms;
  }
}

// A step to the next second, a clock set back, and a zone taken up afresh
// within one second each show in the very next stamp.
TEST(TimeFormat, LogStampFollowsEachSecondAndEachZoneChange) {
  struct Step {
    const char* zone;
    long long ms;
    std::string_view stamp;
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
      // Denver and Phoenix share their names, offset and daylight flag; in July
      // only Denver keeps daylight-saving time.
      {"America/Denver", 1752602400100, "2025-07-15 12:00:00.100"},
      {"America/Phoenix", 1752602400200, "2025-07-15 11:00:00.200"},
      {"America/Denver", 1752602400300, "2025-07-15 12:00:00.300"},
  };
  testing::TimeZone zone(steps[0].zone);
  for (const Step& step : steps) {
    zone.set(step.zone);
    StampBuffer buffer;
    EXPECT_EQ(format_local_stamp(Clock::time_point{std::chrono::milliseconds(step.ms)}, buffer),
              step.stamp)
        << step.zone << " at " << step.ms << " ms";
  }
}

// The stamp is the C library's conversion as it stands, whatever the
// environment says since: a TZ changed without tzset is not taken up by
// localtime_r, and so not by the stamp either.
TEST(TimeFormat, LogStampIsTheConversionOfTheZoneLastTakenUp) {
  testing::TimeZone zone("America/Denver");
  const Clock::time_point when{std::chrono::milliseconds(1752602400100)};
  StampBuffer buffer;
  EXPECT_EQ(format_local_stamp(when, buffer), std::string_view("2025-07-15 12:00:00.100"));
  zone.set("America/Phoenix");
  ::setenv("TZ", "America/Denver", 1);
  EXPECT_EQ(format_local_stamp(when + std::chrono::milliseconds(100), buffer),
            std::string_view("2025-07-15 11:00:00.200"));
}

}  // namespace
}  // namespace brelvix::timefmt
