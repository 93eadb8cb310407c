// Zones named in the system's time-zone database.

#include "support/time.h"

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

}  // namespace
}  // namespace brelvix::timefmt
