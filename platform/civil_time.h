// Calendar arithmetic on SYSTEMTIME fields, independent of the time zone:
// recorders keep their files in their own wall-clock time.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace platform {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int year, int month, int day);
// 28 to 31; month 1 to 12.
int DaysInMonth(int year, int month);
// Seconds since 1970-01-01 00:00:00 of the wall-clock fields; milliseconds
// and day of week are not read.
std::int64_t CivilSeconds(const SYSTEMTIME& t);
// The fields of such a second count, day of the week set, milliseconds 0.
SYSTEMTIME CivilFromSeconds(std::int64_t seconds);
// 0 = Sunday.
int DayOfWeek(int year, int month, int day);

}  // namespace platform
