/*
 * Checks the conversions between local fields and calendar seconds in a fixed time zone with
 * daylight saving. Known instants anchor both directions, and differences between converted times
 * then show the short and the long day. The last test compares the clock functions with each
 * other, because the current time has no fixed expected value.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include "platform/testing/local_time.h"

namespace platform {
namespace {

class LocalTimeTest : public ::testing::Test {
 protected:
  static SYSTEMTIME At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return testing::Fields(y, mo, d, h, mi, s);
  }
  // Without a fixed zone the expected seconds would depend on the machine that runs the tests.
  testing::ScopedTimeZone zone_{"Europe/Berlin"};
};

TEST_F(LocalTimeTest, KnownInstantsBothWays) {
  // 2024-01-15 12:00 in Berlin (CET) is 11:00 UTC; 2024-07-15 12:00 (CEST) is 10:00 UTC.
  EXPECT_EQ(SystemTimeToTime(At(2024, 1, 15, 12)), 1705316400);
  EXPECT_EQ(SystemTimeToTime(At(2024, 7, 15, 12)), 1721037600);
  // The extra 61 seconds make minute and second both 1, so neither can pass by being left at zero.
  SYSTEMTIME st = TimeToSystemTime(1721037600 + 61);
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wMonth, 7);
  EXPECT_EQ(st.wDay, 15);
  EXPECT_EQ(st.wDayOfWeek, 1);  // Monday
  EXPECT_EQ(st.wHour, 12);
  EXPECT_EQ(st.wMinute, 1);
  EXPECT_EQ(st.wSecond, 1);
  EXPECT_EQ(st.wMilliseconds, 0);
}

TEST_F(LocalTimeTest, DaylightSavingChangeDays) {
  // Spring forward on 2024-03-31 at 02:00: the day has 23 hours.
  CalendarTime midnight = SystemTimeToTime(At(2024, 3, 31));
  EXPECT_EQ(SystemTimeToTime(At(2024, 4, 1)) - midnight, 23 * 3600);
  // The clock skips from 02:00 to 03:00, so 01:00 to 04:00 is only two hours.
  EXPECT_EQ(SystemTimeToTime(At(2024, 3, 31, 4)) - SystemTimeToTime(At(2024, 3, 31, 1)), 2 * 3600);
  // For the same reason, three hours after midnight the clock shows 04:00.
  SYSTEMTIME after = TimeToSystemTime(midnight + CalendarTime{3} * 3600);
  EXPECT_EQ(after.wHour, 4);
  EXPECT_EQ(after.wDayOfWeek, 0);  // Sunday
  // Fall back on 2024-10-27 at 03:00: the day has 25 hours.
  EXPECT_EQ(SystemTimeToTime(At(2024, 10, 28)) - SystemTimeToTime(At(2024, 10, 27)), 25 * 3600);
  // Whole hours round-trip across both changes.
  for (CalendarTime t = midnight; t < midnight + CalendarTime{48} * 3600; t += 3600) {
    SYSTEMTIME st = TimeToSystemTime(t);
    CalendarTime back = SystemTimeToTime(st);
    EXPECT_EQ(TimeToSystemTime(back).wHour, st.wHour) << t;
  }
}

TEST_F(LocalTimeTest, FieldsPastTheirRangeCarry) {
  // Carrying follows the calendar: February 30 becomes March 1 in 2024, which has a February 29,
  // and February 29 does so in 2023. Hour 24 becomes hour 0 of the next day.
  struct Case {
    SYSTEMTIME given;
    SYSTEMTIME expected;
  } cases[] = {
      {At(2024, 1, 32), At(2024, 2, 1)},      {At(2023, 2, 29), At(2023, 3, 1)},
      {At(2024, 2, 30), At(2024, 3, 1)},      {At(2024, 12, 32), At(2025, 1, 1)},
      {At(2024, 5, 10, 24), At(2024, 5, 11)},
  };
  for (const Case& c : cases) {
    SYSTEMTIME st = TimeToSystemTime(SystemTimeToTime(c.given));
    EXPECT_EQ(st.wYear, c.expected.wYear);
    EXPECT_EQ(st.wMonth, c.expected.wMonth);
    EXPECT_EQ(st.wDay, c.expected.wDay);
    EXPECT_EQ(st.wHour, c.expected.wHour);
  }
}

TEST_F(LocalTimeTest, NowAndLocalTimeAgree) {
  CalendarTime before = Now();
  SYSTEMTIME st;
  GetLocalTime(&st);
  CalendarTime after = Now();
  // The conversion drops the milliseconds, so t is in whole seconds like the two readings around
  // it.
  CalendarTime t = SystemTimeToTime(st);
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  EXPECT_LT(st.wMilliseconds, 1000);
  EXPECT_EQ(st.wDayOfWeek, TimeToSystemTime(t).wDayOfWeek);
}

}  // namespace
}  // namespace platform
