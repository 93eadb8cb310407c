/*
 * TimeZone keeps TZ as it found it, or notes that it was unset, takes up the given zone through
 * tzset, and restores or unsets TZ when destroyed.
 */
#include "support/time_zone.h"

#include <cstdlib>
#include <ctime>

namespace brelvix::testing {

TimeZone::TimeZone(const char* zone) {
  if (const char* old = std::getenv("TZ")) saved_ = old;
  set(zone);
}

void TimeZone::set(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
}

TimeZone::~TimeZone() {
  if (saved_) {
    ::setenv("TZ", saved_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace brelvix::testing
