/*
 * Checks the calendar functions against known dates and against each other.
 */
#include "platform/civil_time.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CivilTime, DayOfWeekOfKnownDates) {
  EXPECT_EQ(DayOfWeek(1970, 1, 1), 4);    // Thursday
  EXPECT_EQ(DayOfWeek(2000, 2, 29), 2);   // Tuesday
  EXPECT_EQ(DayOfWeek(2026, 12, 18), 5);  // Friday
  EXPECT_EQ(DayOfWeek(2027, 1, 3), 0);    // Sunday
}

TEST(CivilTime, SecondsRoundTripAcrossMonthAndLeapDay) {
  // The second and third values are the last second of 2000-02-28 and the first of the leap day;
  // the last is 2100-01-01.
  for (std::int64_t s : {0LL, 951782399LL, 951782400LL, 1798070399LL, 4102444800LL}) {
    const auto t = CivilFromSeconds(s);
    EXPECT_EQ(CivilSeconds(t), s);
    EXPECT_EQ(t.wDayOfWeek, DayOfWeek(t.wYear, t.wMonth, t.wDay));
  }
  const auto leap = CivilFromSeconds(951782400LL);  // 2000-02-29 00:00:00
  EXPECT_EQ(leap.wMonth, 2);
  EXPECT_EQ(leap.wDay, 29);
}

TEST(CivilTime, DaysInMonthKnowsLeapYears) {
  // 2000 and 1900 cover the century rule: divisible by 400 is a leap year, by 100 alone is not.
  // December needs the following year.
  struct Case {
    int year, month, days;
  } cases[] = {{2026, 1, 31}, {2026, 2, 28}, {2024, 2, 29}, {2000, 2, 29},
               {1900, 2, 28}, {2026, 4, 30}, {2026, 12, 31}};
  for (const Case& c : cases)
    EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

}  // namespace
}  // namespace platform
