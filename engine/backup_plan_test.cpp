/*
 * Checks the day arithmetic and the segment selection against worked dates in the Europe/Berlin
 * zone, whose 23-hour and 25-hour days would expose counting by elapsed seconds. PlanTest starts
 * each test with an empty plan of four channels; tests fill single cells with SetCell and run one
 * file through Select. The two cell tests need no plan and walk tables of cell values against
 * device record types. The last tests cover due days, the starting dates and the step to the next
 * day, with records built by NewServerProgress and MakeProgress.
 */
#include "engine/backup_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/backup_progress.h"
#include "platform/testing/local_time.h"

namespace engine {
namespace {

using platform::testing::LocalFields;
using platform::testing::LocalTime;
using platform::testing::ScopedTimeZone;

// Leaves out the year and the milliseconds, so an end of 23:59:59.999 and one of 23:59:59.000 give
// the same text.
std::string Clock(const SYSTEMTIME& st) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d:%02d", st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond);
  return text;
}

// Plan fixture; googletest builds a new one for each test, so cells set in one test do not reach
// another.
class PlanTest : public ::testing::Test {
 protected:
  PlanTest() : zone_("Europe/Berlin") {
    // Zero bytes mean no start or end date, endWay 0 and RECORD_NO in every cell, so a test has to
    // set just the cells it is about.
    std::memset(&plan_, 0, sizeof plan_);
    // SelectSegments returns nothing for a count of 0, so the fixture needs a count from 1 to 63.
    plan_.channelCount = 4;
  }
  void SetCell(int channel, int weekday, int hour, int value) {
    // Same layout as SelectSegments reads: 24 cells for each weekday, with Monday as 1.
    plan_.rows[channel].cells[24 * weekday + hour] = static_cast<std::uint8_t>(value);
  }
  // 2013-01-07 is a Monday.
  std::vector<Segment> Select(int fileType, SYSTEMTIME start, SYSTEMTIME end, CalendarTime passDay,
                              int channel = 1) {
    // Starts with one blank segment on purpose: the tests that expect an empty result also prove
    // that SelectSegments clears its output, even on an early return.
    std::vector<Segment> out{{}};
    SelectSegments(plan_, channel, fileType, start, end, passDay, &out);
    return out;
  }

  ScopedTimeZone zone_;
  BackupPlan plan_;
};

// Runs one file, 10:20 to 12:40, against three cell patterns: a run cut at an hour's end, a run
// joined over unlike cells, and two runs with a gap.
TEST_F(PlanTest, WorkedExamplesOfOneDay) {
  const CalendarTime day = LocalTime(2013, 1, 7);
  const int monday = 1;
  const SYSTEMTIME start = LocalFields(2013, 1, 7, 10, 20, 0);
  const SYSTEMTIME end = LocalFields(2013, 1, 7, 12, 40, 0);

  // Hour 12 stays RECORD_NO, so the run ends at 11:59:59 although the file goes on to 12:40.
  SetCell(1, monday, 10, RECORD_ALL);
  SetCell(1, monday, 11, RECORD_ALL);
  auto segments = Select(0, start, end, day);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(Clock(segments[0].start), "01-07 10:20:00");
  EXPECT_EQ(Clock(segments[0].end), "01-07 11:59:59");
  EXPECT_EQ(segments[0].cellValue, 1u);

  // Hours 11 and 12 hold different values, but both select type 3, so they form one segment. It
  // starts on the full hour because hour 10 is off, and carries 4, the value of its last hour.
  SetCell(1, monday, 10, RECORD_NO);
  SetCell(1, monday, 11, RECORD_MOTION);
  SetCell(1, monday, 12, RECORD_ALARM_MOTION);
  segments = Select(3, start, end, day);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(Clock(segments[0].start), "01-07 11:00:00");
  EXPECT_EQ(Clock(segments[0].end), "01-07 12:40:00");
  EXPECT_EQ(segments[0].cellValue, 4u);

  // The empty hour 11 splits the file in two: the first piece keeps the file's start, the second
  // its end, and the inner edges fall on full hours.
  SetCell(1, monday, 10, RECORD_ALARM);
  SetCell(1, monday, 11, RECORD_NO);
  SetCell(1, monday, 12, RECORD_ALARM);
  segments = Select(2, start, end, day);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(Clock(segments[0].start), "01-07 10:20:00");
  EXPECT_EQ(Clock(segments[0].end), "01-07 10:59:59");
  EXPECT_EQ(Clock(segments[1].start), "01-07 12:00:00");
  EXPECT_EQ(Clock(segments[1].end), "01-07 12:40:00");
  EXPECT_EQ(segments[1].cellValue, 3u);
}

// Start and end share hour 9, so the single-hour branch returns both times unchanged. The manual
// cell takes type 0 and refuses type 3 for the same times.
TEST_F(PlanTest, FileWithinOneHour) {
  const int monday = 1;
  SetCell(1, monday, 9, RECORD_MANUAL);
  const auto segments = Select(0, LocalFields(2013, 1, 7, 9, 5, 0),
                               LocalFields(2013, 1, 7, 9, 35, 10), LocalTime(2013, 1, 7));
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(Clock(segments[0].start), "01-07 09:05:00");
  EXPECT_EQ(Clock(segments[0].end), "01-07 09:35:10");
  EXPECT_EQ(segments[0].cellValue, 5u);
  EXPECT_TRUE(Select(3, LocalFields(2013, 1, 7, 9, 5, 0), LocalFields(2013, 1, 7, 9, 35, 10),
                     LocalTime(2013, 1, 7))
                  .empty());
}

// Uses the default layout, kSeparateFiles, where an "All" cell takes each type. The values 6 and
// 255 are outside the enum and must select nothing.
TEST(CellSelectsTest, TypesEachCellSelects) {
  struct Case {
    int cell;
    bool types[4];  // device record types 0..3
  } cases[] = {
      {RECORD_NO, {false, false, false, false}},
      {RECORD_ALL, {true, true, true, true}},
      {RECORD_MOTION, {false, false, false, true}},
      {RECORD_ALARM, {false, false, true, false}},
      {RECORD_ALARM_MOTION, {false, false, true, true}},
      {RECORD_MANUAL, {true, false, false, false}},
      {6, {false, false, false, false}},
      {255, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    for (int type = 0; type < 4; ++type) {
      EXPECT_EQ(CellSelects(c.cell, type), c.types[type]) << "cell " << c.cell << " type " << type;
    }
  }
}

TEST(CellSelectsTest, OnvifEventsWithinContinuousAreNotTakenTwice) {
  // Motion and alarm intervals of an ONVIF recorder are parts of its
  // continuous ranges: "All" takes those ranges alone.
  struct Case {
    int cell;
    bool types[4];
  } cases[] = {
      {RECORD_NO, {false, false, false, false}},
      {RECORD_ALL, {true, false, false, false}},
      {RECORD_MOTION, {false, false, false, true}},
      {RECORD_ALARM, {false, false, true, false}},
      {RECORD_ALARM_MOTION, {false, false, true, true}},
      {RECORD_MANUAL, {true, false, false, false}},
  };
  // Only the RECORD_ALL row differs from the table for separate files: types 1 to 3 drop out.
  for (const Case& c : cases) {
    for (int type = 0; type < 4; ++type) {
      EXPECT_EQ(CellSelects(c.cell, type, RecordLayout::kEventsWithinContinuous), c.types[type])
          << "cell " << c.cell << " type " << type;
    }
  }
  EXPECT_EQ(LayoutOfDevice(persistence::ONVIF_DEVICE), RecordLayout::kEventsWithinContinuous);
  // Device types other than ONVIF_DEVICE fall back to separate files.
  for (int type : {persistence::PCDVR_DEVICE, persistence::HIK_DEVICE, persistence::DH_DEVICE}) {
    EXPECT_EQ(LayoutOfDevice(type), RecordLayout::kSeparateFiles) << type;
  }
}

TEST_F(PlanTest, OnvifMotionIsTakenOnlyFromItsOwnCells) {
  // A motion interval 09:50-10:20 inside a continuous range; 09 o'clock is
  // "All", 10 o'clock "Motion": only the motion hour's part is a motion piece,
  // the "All" hour is left to the continuous range.
  const CalendarTime day = LocalTime(2013, 1, 7);
  SetCell(1, 1, 9, RECORD_ALL);
  SetCell(1, 1, 10, RECORD_MOTION);
  std::vector<Segment> out;
  // Calls SelectSegments directly because Select always uses the default layout. There the "All"
  // cell at 9 would also take type 3, and the piece would start at 09:50.
  SelectSegments(plan_, 1, 3, LocalFields(2013, 1, 7, 9, 50, 0), LocalFields(2013, 1, 7, 10, 20, 0),
                 day, &out, RecordLayout::kEventsWithinContinuous);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Clock(out[0].start), "01-07 10:00:00");
  EXPECT_EQ(Clock(out[0].end), "01-07 10:20:00");
  EXPECT_EQ(out[0].cellValue, static_cast<std::uint32_t>(RECORD_MOTION));

  // The continuous range is the counterpart: type 0 is taken by the "All" hour and refused by the
  // motion hour, so it stops at 09:59:59. The result replaces the earlier one in out.
  SelectSegments(plan_, 1, 0, LocalFields(2013, 1, 7, 9, 0, 0), LocalFields(2013, 1, 7, 10, 30, 0),
                 day, &out, RecordLayout::kEventsWithinContinuous);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Clock(out[0].start), "01-07 09:00:00");
  EXPECT_EQ(Clock(out[0].end), "01-07 09:59:59");
  EXPECT_EQ(out[0].cellValue, static_cast<std::uint32_t>(RECORD_ALL));
}

TEST_F(PlanTest, FilePastMidnightGivesEachDayItsPart) {
  // Monday 23:30 to Tuesday 00:20; each day's own weekday row decides.
  const SYSTEMTIME start = LocalFields(2013, 1, 7, 23, 30, 0);
  const SYSTEMTIME end = LocalFields(2013, 1, 8, 0, 20, 0);
  // The two rows get different values, so cellValue shows which weekday was read.
  SetCell(1, 1, 23, RECORD_ALL);
  SetCell(1, 2, 0, RECORD_MOTION);

  // For Monday the end is clipped to the last millisecond of the day, which makes 23 both the
  // first and the last hour.
  auto first = Select(3, start, end, LocalTime(2013, 1, 7));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(Clock(first[0].start), "01-07 23:30:00");
  EXPECT_EQ(Clock(first[0].end), "01-07 23:59:59");
  EXPECT_EQ(first[0].cellValue, 1u);

  // For Tuesday the start becomes 00:00 of the pass day together with its weekday, so the lookup
  // moves to row 2.
  auto second = Select(3, start, end, LocalTime(2013, 1, 8));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(Clock(second[0].start), "01-08 00:00:00");
  EXPECT_EQ(Clock(second[0].end), "01-08 00:20:00");
  EXPECT_EQ(second[0].cellValue, 2u);

  // Monday's row has nothing at 0:00, so Tuesday's cells really are read.
  SetCell(1, 2, 0, RECORD_NO);
  SetCell(1, 1, 0, RECORD_ALL);
  EXPECT_TRUE(Select(3, start, end, LocalTime(2013, 1, 8)).empty());
  // A file entirely on another day selects nothing.
  EXPECT_TRUE(Select(3, start, end, LocalTime(2013, 1, 9)).empty());
  // January 6 is refused because the file starts after that day ends, January 9 because it ends
  // before that day starts.
  EXPECT_TRUE(Select(3, start, end, LocalTime(2013, 1, 6)).empty());

  // One that ends exactly at midnight belongs to its own day only, not as an
  // empty piece to the next one.
  SetCell(1, 2, 0, RECORD_ALL);
  // Tuesday's hour 0 is now "All", so without the check for a file ending at the day's start this
  // would give a piece from 00:00:00 to 00:00:00.
  const SYSTEMTIME midnight = LocalFields(2013, 1, 8);
  EXPECT_TRUE(Select(3, start, midnight, LocalTime(2013, 1, 8)).empty());
  first = Select(3, start, midnight, LocalTime(2013, 1, 7));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(Clock(first[0].end), "01-07 23:59:59");
}

TEST_F(PlanTest, NothingForBadChannelCountsAndChannels) {
  // Every hour of Monday is selected, so an empty result can come only from the count, the channel
  // or the times.
  for (int hour = 0; hour < 24; ++hour) SetCell(1, 1, hour, RECORD_ALL);
  const SYSTEMTIME start = LocalFields(2013, 1, 7, 1, 0, 0);
  const SYSTEMTIME end = LocalFields(2013, 1, 7, 3, 0, 0);
  const CalendarTime day = LocalTime(2013, 1, 7);
  // The control case: with the fixture's count of 4 the same file gives one segment.
  EXPECT_EQ(Select(1, start, end, day).size(), 1u);
  for (int count : {0, 64, 65, 255}) {
    plan_.channelCount = static_cast<std::uint8_t>(count);
    EXPECT_TRUE(Select(1, start, end, day).empty()) << count;
  }
  // 63 is the largest count that is accepted; 64 was refused in the loop above.
  plan_.channelCount = 63;
  EXPECT_EQ(Select(1, start, end, day).size(), 1u);
  // Channel numbers just outside the range must be stopped before they index the plan's rows.
  EXPECT_TRUE(Select(1, start, end, day, -1).empty());
  EXPECT_TRUE(Select(1, start, end, day, 64).empty());
  // A file whose end hour lies before its start hour on the same day.
  EXPECT_TRUE(Select(1, end, start, day).empty());
}

// The expected values count both end dates. Time of day must not matter, so one row has b at 01:00
// and a at 12:00 on the same date and still expects 1. The last two rows have b before a and give
// 0 and -1.
TEST_F(PlanTest, DayCountAcrossMonthEndAndDaylightSaving) {
  struct Case {
    CalendarTime a, b;
    int expected;
  } cases[] = {
      {LocalTime(2013, 1, 30, 15), LocalTime(2013, 2, 2, 1), 4},
      {LocalTime(2013, 1, 30), LocalTime(2013, 1, 30, 23, 59, 59), 1},
      {LocalTime(2024, 3, 30, 12), LocalTime(2024, 4, 1, 12), 3},    // 23-hour day
      {LocalTime(2024, 3, 31, 12), LocalTime(2024, 3, 31, 13), 1},   // 23-hour day
      {LocalTime(2024, 10, 26, 12), LocalTime(2024, 10, 28), 3},     // 25-hour day
      {LocalTime(2024, 10, 27, 12), LocalTime(2024, 10, 27, 1), 1},  // 25-hour day
      {LocalTime(2013, 2, 2), LocalTime(2013, 2, 1), 0},
      {LocalTime(2013, 2, 3), LocalTime(2013, 2, 1), -1},
  };
  // Has no influence here, because now is read only with pastOnly.
  const CalendarTime now = LocalTime(2030, 1, 1);
  for (const Case& c : cases) {
    // DayCount moves both times through its pointers, so it gets copies and the originals remain
    // for the checks below.
    CalendarTime a = c.a, b = c.b;
    EXPECT_EQ(DayCount(&a, &b, false, now), c.expected)
        << Clock(platform::TimeToSystemTime(c.a)) << " .. "
        << Clock(platform::TimeToSystemTime(c.b));
    EXPECT_EQ(a, DayStart(c.a));
    // Position 6 skips the month, the day and the blank, leaving the clock time.
    EXPECT_EQ(Clock(platform::TimeToSystemTime(b)).substr(6), "23:59:59");
  }
}

// Only now differs between the two cases: at 23:30 on the last day the result is 0, and at 00:10
// on the day after it is the full 3. The 08:00 in the end time plays no part, since dates are
// compared.
TEST_F(PlanTest, DayCountPastOnlyNeedsTheLastDayOver) {
  const CalendarTime from = LocalTime(2013, 1, 1);
  const CalendarTime to = LocalTime(2013, 1, 3, 8);
  for (auto [now, expected] :
       {std::pair{LocalTime(2013, 1, 3, 23, 30), 0}, std::pair{LocalTime(2013, 1, 4, 0, 10), 3}}) {
    CalendarTime a = from, b = to;
    EXPECT_EQ(DayCount(&a, &b, true, now), expected);
  }
}

TEST_F(PlanTest, DueDays) {
  const CalendarTime now = LocalTime(2013, 1, 10, 14, 30);
  // Continuous: up to yesterday; today is never due.
  EXPECT_EQ(DueDays(LocalTime(2013, 1, 9), 0, 0, now), 1);
  // Both today and tomorrow give 0, by different ways: today counts 1 and loses one, tomorrow
  // counts 0 and is returned as it is.
  EXPECT_EQ(DueDays(LocalTime(2013, 1, 10), 0, 0, now), 0);
  EXPECT_EQ(DueDays(LocalTime(2013, 1, 11), 0, 0, now), 0);
  // December 31 to January 10 counts 11 days; without today 10 remain, across the year's end.
  EXPECT_EQ(DueDays(LocalTime(2012, 12, 31), 0, 0, now), 10);
  // Date range from the 1st to the 3rd.
  const CalendarTime end = LocalTime(2013, 1, 3, 23, 59, 59);
  // A date range counts its last day in full and takes nothing off: the 2nd to the 3rd is 2.
  // Starting on the 4th gives 3 - 4 + 1 = 0.
  EXPECT_EQ(DueDays(LocalTime(2013, 1, 2), end, 1, now), 2);
  EXPECT_EQ(DueDays(LocalTime(2013, 1, 1), end, 1, now), 3);
  EXPECT_EQ(DueDays(LocalTime(2013, 1, 4), end, 1, now), 0);
}

TEST_F(PlanTest, InitialDatesAndAdvancing) {
  // Half an hour into March 1, so "yesterday" is February 28, 2013 not being a leap year.
  const CalendarTime now = LocalTime(2013, 3, 1, 0, 30);
  BackupProgress progress = NewServerProgress();
  // No dates in the plan and none in the progress: both ends fall back to yesterday, the first at
  // its start and the second at its end.
  PlanDates dates = InitialPlanDates(plan_, progress, now);
  EXPECT_EQ(dates.backupDay, LocalTime(2013, 2, 28));
  EXPECT_EQ(dates.endDate, LocalTime(2013, 2, 28, 23, 59, 59));
  EXPECT_EQ(dates.endWay, 0);

  plan_.startDate = LocalFields(2013, 1, 5);
  plan_.endDate = LocalFields(2013, 1, 9, 23, 59, 59);
  plan_.endWay = 1;
  dates = InitialPlanDates(plan_, progress, now);
  EXPECT_EQ(dates.backupDay, LocalTime(2013, 1, 5));
  EXPECT_EQ(dates.endDate, LocalTime(2013, 1, 9, 23, 59, 59));
  EXPECT_EQ(dates.endWay, 1);

  // The stored January 7 replaces the plan's January 5, and its 09:00 is dropped by MakeProgress.
  progress = MakeProgress("S", 4, LocalTime(2013, 1, 7, 9), 2, false);
  dates = InitialPlanDates(plan_, progress, now);
  EXPECT_EQ(dates.backupDay, LocalTime(2013, 1, 7));

  // Advancing counts from the progress day, by a calendar day, also over
  // the 25-hour day at the end of daylight saving.
  EXPECT_EQ(AdvancedBackupDay(LocalTime(2013, 1, 9), progress, 1), LocalTime(2013, 1, 8));
  progress = MakeProgress("S", 4, LocalTime(2024, 10, 27), 3, true);
  EXPECT_EQ(AdvancedBackupDay(LocalTime(2024, 10, 27), progress, 2), LocalTime(2024, 10, 28));
  // With no due days the date is returned unchanged, although the progress has a day.
  EXPECT_EQ(AdvancedBackupDay(LocalTime(2024, 10, 27), progress, 0), LocalTime(2024, 10, 27));
  // A new server's progress has no day, so the step counts from backupDay instead, here over the
  // 23-hour day.
  EXPECT_EQ(AdvancedBackupDay(LocalTime(2024, 3, 31), NewServerProgress(), 1),
            LocalTime(2024, 4, 1));
}

}  // namespace
}  // namespace engine
