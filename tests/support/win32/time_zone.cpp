#include "support/time_zone.h"

#include <cstdlib>
#include <ctime>

namespace brelvix::testing {

// The C runtime's own copy of the environment is what _tzset reads; the empty
// value removes the variable, and the runtime falls back to the system's zone.
TimeZone::TimeZone(const char* zone) {
  if (const char* old = std::getenv("TZ")) saved_ = old;
  set(zone);
}

void TimeZone::set(const char* zone) {
  ::_putenv_s("TZ", zone);
  ::_tzset();
}

TimeZone::~TimeZone() {
  ::_putenv_s("TZ", saved_ ? saved_->c_str() : "");
  ::_tzset();
}

}  // namespace brelvix::testing
