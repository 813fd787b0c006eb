// Calendar arithmetic on SYSTEMTIME fields, independent of the time zone:
// recorders keep their files in their own wall-clock time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

namespace protocol {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int year, int month, int day);
// Seconds since 1970-01-01 00:00:00 of the wall-clock fields; milliseconds
// and day of week are not read.
std::int64_t CivilSeconds(const platform::SYSTEMTIME& t);
// The fields of such a second count, day of the week set, milliseconds 0.
platform::SYSTEMTIME CivilFromSeconds(std::int64_t seconds);
// 0 = Sunday.
int DayOfWeek(int year, int month, int day);

// A UTC second count as ONVIF writes it: "2024-03-31T01:30:00Z" (xsd
// dateTime), and as RTSP clock ranges do: "20240331T013000Z".
std::string UtcDateTimeText(std::int64_t seconds);
std::string UtcClockText(std::int64_t seconds);

}  // namespace protocol
