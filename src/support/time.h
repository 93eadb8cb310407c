#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace brelvix::timefmt {

using Clock = std::chrono::system_clock;

// strftime-style formatting in the machine's local time zone; "%.3f" gives a
// point and three digits of milliseconds.
std::string format_local(Clock::time_point when, std::string_view format);

// The same in UTC.
std::string format_utc(Clock::time_point when, std::string_view format);

struct CivilTime {
  int year, month, day, hour, minute, second, millisecond;
};

CivilTime to_local(Clock::time_point when);
CivilTime to_utc(Clock::time_point when);

}  // namespace brelvix::timefmt
