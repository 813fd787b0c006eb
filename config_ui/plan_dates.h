// The plan dialog's date handling.
#pragma once

#include "platform/local_time.h"
#include "platform/win_types.h"

namespace config_ui {

bool IsDateSet(const platform::SYSTEMTIME& date);
// The picker date as stored: start at 00:00:00.000, end at 23:59:59.999.
platform::SYSTEMTIME StartOfPickedDay(const platform::SYSTEMTIME& picked);
platform::SYSTEMTIME EndOfPickedDay(const platform::SYSTEMTIME& picked);
// A date range is accepted when it covers at least one day that is over:
// false when the end day is today or later, or the start lies after the end.
bool DateRangeAcceptable(const platform::SYSTEMTIME& start, const platform::SYSTEMTIME& end);

}  // namespace config_ui
