// Pins the process time zone for a test, so that daylight saving changes
// fall on known dates.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/local_time.h"

namespace engine {

// Changes the environment of the whole process, so other threads must not read or convert local
// times while one is created or destroyed. Nested scopes unwind correctly, each putting back what
// it found.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    // An unset TZ and an empty one select different zones, so the optional keeps them apart.
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library take up the restored value at once.
    tzset();
  }
  // A copy would restore the zone a second time.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Local time of the given fields.
inline platform::CalendarTime LocalTime(int year, int month, int day, int hour = 0, int minute = 0,
                                        int second = 0) {
  // Zeroed first, so the fields not set below, such as the milliseconds, are 0.
  platform::SYSTEMTIME st{};
  st.wYear = static_cast<platform::WORD>(year);
  st.wMonth = static_cast<platform::WORD>(month);
  st.wDay = static_cast<platform::WORD>(day);
  st.wHour = static_cast<platform::WORD>(hour);
  st.wMinute = static_cast<platform::WORD>(minute);
  st.wSecond = static_cast<platform::WORD>(second);
  return platform::SystemTimeToTime(st);
}

inline platform::SYSTEMTIME LocalFields(int year, int month, int day, int hour = 0, int minute = 0,
                                        int second = 0) {
  // The trip through LocalTime gives the fields the platform yields for that instant in the
  // current zone, not the raw arguments.
  return platform::TimeToSystemTime(LocalTime(year, month, day, hour, minute, second));
}

}  // namespace engine
