// Test helpers for local time: a pinned time zone and local times from
// their fields.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/local_time.h"

namespace platform::testing {

// Pins the process time zone for the life of the object, so that daylight
// saving changes fall on known dates.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// The fields as given, day of the week and milliseconds 0.
inline SYSTEMTIME Fields(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  return st;
}

// Calendar time of the local fields.
inline CalendarTime LocalTime(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0) {
  return SystemTimeToTime(Fields(year, month, day, hour, minute, second));
}

// The local fields normalised, with the day of the week set.
inline SYSTEMTIME LocalFields(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0) {
  return TimeToSystemTime(LocalTime(year, month, day, hour, minute, second));
}

}  // namespace platform::testing
