#include "platform/local_time.h"

#include <ctime>

#include "platform/sync.h"

namespace platform {
namespace {

// The C library guards its time-zone state with a lock of its own that
// ThreadSanitizer cannot see; taking ours around every conversion makes the
// hand-off between threads visible and costs nothing that matters here.
Mutex g_zoneMutex;

SYSTEMTIME FromTm(const std::tm& tm, WORD milliseconds) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  st.wMilliseconds = milliseconds;
  return st;
}

}  // namespace

void GetLocalTime(SYSTEMTIME* st) {
  if (st == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  time_t seconds = now.tv_sec;
  {
    LockGuard lock(g_zoneMutex);
    localtime_r(&seconds, &tm);
  }
  *st = FromTm(tm, static_cast<WORD>(now.tv_nsec / 1000000));
}

CalendarTime Now() {
  return static_cast<CalendarTime>(std::time(nullptr));
}

CalendarTime SystemTimeToTime(const SYSTEMTIME& st) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(st.wYear) - 1900;
  tm.tm_mon = static_cast<int>(st.wMonth) - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  tm.tm_isdst = -1;  // the time zone decides
  LockGuard lock(g_zoneMutex);
  time_t t = std::mktime(&tm);
  return static_cast<CalendarTime>(t);
}

SYSTEMTIME TimeToSystemTime(CalendarTime t) {
  time_t seconds = static_cast<time_t>(t);
  std::tm tm{};
  {
    LockGuard lock(g_zoneMutex);
    if (localtime_r(&seconds, &tm) == nullptr) return SYSTEMTIME{};
  }
  return FromTm(tm, 0);
}

}  // namespace platform
