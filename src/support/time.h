#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>

namespace brelvix::timefmt {

using Clock = std::chrono::system_clock;

// strftime-style formatting in the machine's local time zone; "%.3f" gives a
// point and three digits of milliseconds.
std::string format_local(Clock::time_point when, std::string_view format);

// The log's time stamp: what format_local gives with "%Y-%m-%d %H:%M:%S%.3f",
// written into `buffer` without strftime's locale work, since every log record
// carries one. Each stamp is converted to local time afresh, so a zone set
// afresh (tzset) is followed at once. The view points into `buffer`.
using StampBuffer = std::array<char, 32>;
std::string_view format_local_stamp(Clock::time_point when, StampBuffer& buffer);

// The same in UTC.
std::string format_utc(Clock::time_point when, std::string_view format);

struct CivilTime {
  int year, month, day, hour, minute, second, millisecond;
};

CivilTime to_local(Clock::time_point when);
CivilTime to_utc(Clock::time_point when);

}  // namespace brelvix::timefmt
