/*
 * Checks the day stretching against a fixed date, and the range rule against dates counted from
 * the day of the run, so the table of cases holds whenever it runs.
 */
#include "config_ui/plan_dates.h"

#include <gtest/gtest.h>

namespace config_ui {
namespace {

platform::SYSTEMTIME DaysFromToday(int days) {
  // Noon avoids daylight-saving edges.
  platform::SYSTEMTIME now;
  platform::GetLocalTime(&now);
  now.wHour = 12;
  now.wMinute = now.wSecond = now.wMilliseconds = 0;
  // Whole days are added as seconds. If the clock changes in between, noon becomes 11:00 or 13:00,
  // which is still the intended date.
  return platform::TimeToSystemTime(platform::SystemTimeToTime(now) + days * 86400LL);
}

TEST(PlanDates, PickedDaysAreStretchedToTheWholeDay) {
  platform::SYSTEMTIME picked{2024, 3, 2, 12, 14, 30, 15, 250};
  const auto start = StartOfPickedDay(picked);
  const auto end = EndOfPickedDay(picked);
  EXPECT_EQ(start.wDay, 12);
  // The four parts are unsigned, so their sum is zero only when each of them is zero.
  EXPECT_EQ(start.wHour + start.wMinute + start.wSecond + start.wMilliseconds, 0);
  EXPECT_EQ(end.wDay, 12);
  EXPECT_EQ(end.wHour, 23);
  EXPECT_EQ(end.wMinute, 59);
  EXPECT_EQ(end.wSecond, 59);
  EXPECT_EQ(end.wMilliseconds, 999);
  EXPECT_FALSE(IsDateSet(platform::SYSTEMTIME{}));
  EXPECT_TRUE(IsDateSet(picked));
}

TEST(PlanDates, RangeMustEndBeforeTodayAndNotRunBackwards) {
  struct Case {
    int startDays, endDays;
    bool accepted;
  };
  const Case cases[] = {
      {-1, -1, true},   // start = end = yesterday
      {-10, -1, true},  //
      {-3, 0, false},   // end date today
      {-3, 5, false},   // end in the future
      {-1, -3, false},  // start after end
      {0, 0, false},
  };
  for (const Case& c : cases) {
    // Names the day offsets of the failing row in the test output.
    SCOPED_TRACE(::testing::Message() << c.startDays << ".." << c.endDays);
    EXPECT_EQ(DateRangeAcceptable(StartOfPickedDay(DaysFromToday(c.startDays)),
                                  EndOfPickedDay(DaysFromToday(c.endDays))),
              c.accepted);
  }
}

}  // namespace
}  // namespace config_ui
