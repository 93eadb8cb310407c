#pragma once

#include <optional>
#include <string>

namespace brelvix::testing {

// Sets the process's time zone (the TZ variable, read again by the C runtime)
// for as long as it lives, then puts the old one back. Give zones as POSIX
// rules ("CET-1CEST,M3.5.0,M10.5.0/3"): both systems' runtimes read the name
// and the offset, and this one the daylight-saving rule too.
class TimeZone {
 public:
  explicit TimeZone(const char* zone);
  ~TimeZone();
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

  // Another zone, taken up at once.
  void set(const char* zone);

 private:
  std::optional<std::string> saved_;
};

}  // namespace brelvix::testing
