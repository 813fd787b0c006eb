// Local time and SYSTEMTIME. Conversions use mktime/localtime_r, so the
// process time zone decides daylight saving.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace platform {

// Calendar seconds (time_t, 64-bit here).
using CalendarTime = std::int64_t;

void GetLocalTime(SYSTEMTIME* st);
CalendarTime Now();

// Local time fields to calendar seconds; fields past their range (day 32,
// hour 24 ...) are carried as mktime does. Day of week and milliseconds are
// not read. -1 when the time cannot be represented.
CalendarTime SystemTimeToTime(const SYSTEMTIME& st);
// Calendar seconds to local fields, with the day of the week set and
// milliseconds 0.
SYSTEMTIME TimeToSystemTime(CalendarTime t);

}  // namespace platform
