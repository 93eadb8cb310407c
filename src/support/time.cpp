#include "support/time.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace brelvix::timefmt {

namespace {

std::string format_tm(const std::tm& tm, int millisecond, std::string_view format) {
  std::string out;
  size_t start = 0;
  // strftime has no milliseconds: "%.3f" is handled here, the rest by strftime.
  while (start <= format.size()) {
    size_t cut = format.find("%.3f", start);
    std::string piece(
        format.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (!piece.empty()) {
      char buffer[256];
      size_t n = std::strftime(buffer, sizeof buffer, piece.c_str(), &tm);
      out.append(buffer, n);
    }
    if (cut == std::string_view::npos) break;
    out += fmt::format(".{:03d}", millisecond);
    start = cut + 4;
  }
  return out;
}

struct Split {
  std::time_t seconds;
  int millisecond;
};

Split split(Clock::time_point when) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  long long seconds = ms / 1000;
  long long rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  return Split{static_cast<std::time_t>(seconds), static_cast<int>(rest)};
}

// The UTC calendar fields by the proleptic Gregorian calendar, for any year.
std::tm utc_fields(std::time_t seconds) {
  using namespace std::chrono;
  sys_seconds at{std::chrono::seconds(seconds)};
  sys_days day = floor<days>(at);
  year_month_day date{day};
  hh_mm_ss<std::chrono::seconds> time{at - day};
  std::tm tm{};
  tm.tm_year = static_cast<int>(date.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  tm.tm_hour = static_cast<int>(time.hours().count());
  tm.tm_min = static_cast<int>(time.minutes().count());
  tm.tm_sec = static_cast<int>(time.seconds().count());
  tm.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  tm.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  return tm;
}

// The C runtime's conversion to local time. Windows' refuses times before 1970
// and after the year 3000; such a time is given in UTC.
std::tm local_fields(std::time_t seconds) {
  std::tm tm{};
  if (localtime_r(&seconds, &tm) == nullptr) return utc_fields(seconds);
  return tm;
}

CivilTime civil(const std::tm& tm, int millisecond) {
  return CivilTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     millisecond};
}

}  // namespace

std::string format_local(Clock::time_point when, std::string_view format) {
  Split s = split(when);
  std::tm tm = local_fields(s.seconds);
  return format_tm(tm, s.millisecond, format);
}

namespace {

// Two digits at a time from a table of "00" to "99".
constexpr auto kPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

char* put_two(char* out, int value) {
  out[0] = kPairs[2 * value];
  out[1] = kPairs[2 * value + 1];
  return out + 2;
}

}  // namespace

std::string_view format_local_stamp(Clock::time_point when, StampBuffer& buffer) {
  constexpr std::string_view kFormat = "%Y-%m-%d %H:%M:%S%.3f";
  Split s = split(when);
  // Converted for every stamp: the C runtime's zone is state it does not show
  // (America/Denver and America/Phoenix leave tzname, timezone and daylight
  // alike), so no earlier conversion can be known to be the one it gives now.
  std::tm tm = local_fields(s.seconds);
  int year = tm.tm_year + 1900;
  if (year < 0 || year > 9999) {  // %Y is not four digits there
    std::string text = format_tm(tm, s.millisecond, kFormat);
    size_t n = std::min(text.size(), buffer.size());
    std::copy_n(text.data(), n, buffer.data());
    return {buffer.data(), n};
  }
  char* out = buffer.data();
  out = put_two(out, year / 100);
  out = put_two(out, year % 100);
  *out++ = '-';
  out = put_two(out, tm.tm_mon + 1);
  *out++ = '-';
  out = put_two(out, tm.tm_mday);
  *out++ = ' ';
  out = put_two(out, tm.tm_hour);
  *out++ = ':';
  out = put_two(out, tm.tm_min);
  *out++ = ':';
  out = put_two(out, tm.tm_sec);
  *out++ = '.';
  *out++ = static_cast<char>('0' + s.millisecond / 100);
  out = put_two(out, s.millisecond % 100);
  return {buffer.data(), static_cast<size_t>(out - buffer.data())};
}

std::string format_utc(Clock::time_point when, std::string_view format) {
  Split s = split(when);
  std::tm tm = utc_fields(s.seconds);
  return format_tm(tm, s.millisecond, format);
}

CivilTime to_local(Clock::time_point when) {
  Split s = split(when);
  std::tm tm = local_fields(s.seconds);
  return civil(tm, s.millisecond);
}

CivilTime to_utc(Clock::time_point when) {
  Split s = split(when);
  std::tm tm = utc_fields(s.seconds);
  return civil(tm, s.millisecond);
}

}  // namespace brelvix::timefmt
