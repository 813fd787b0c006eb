/*
 * Turns picked calendar dates into the first and last millisecond of their day, and leaves the
 * judgement on set dates and acceptable ranges to the engine's plan rules.
 */
#include "config_ui/plan_dates.h"

#include "engine/backup_plan.h"

namespace config_ui {

bool IsDateSet(const platform::SYSTEMTIME& date) {
  return engine::IsTimeSet(date);
}

platform::SYSTEMTIME StartOfPickedDay(const platform::SYSTEMTIME& picked) {
  platform::SYSTEMTIME t = picked;
  t.wHour = t.wMinute = t.wSecond = t.wMilliseconds = 0;
  return t;
}

platform::SYSTEMTIME EndOfPickedDay(const platform::SYSTEMTIME& picked) {
  platform::SYSTEMTIME t = picked;
  t.wHour = 23;
  t.wMinute = 59;
  t.wSecond = 59;
  t.wMilliseconds = 999;
  return t;
}

bool DateRangeAcceptable(const platform::SYSTEMTIME& start, const platform::SYSTEMTIME& end) {
  platform::CalendarTime a = platform::SystemTimeToTime(start);
  platform::CalendarTime b = platform::SystemTimeToTime(end);
  // DayCount receives pointers to local copies, so the caller's dates stay untouched.
  return engine::DayCount(&a, &b, true, platform::Now()) >= 1;
}

}  // namespace config_ui
