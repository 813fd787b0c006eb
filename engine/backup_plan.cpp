/*
 * Turns a weekly plan into work: which days are due, and which pieces of a record file belong to
 * one day. Days are counted as local calendar dates through CivilDay, and times of day are set on
 * local fields, so no step adds a fixed number of seconds for a day. InitialPlanDates gives the
 * starting dates, DueDays tells how much is left and AdvancedBackupDay moves on by a day.
 * SelectSegments clips a file to one day and asks CellSelects about each hour. No state is kept
 * between calls.
 */
#include "engine/backup_plan.h"

#include <chrono>
#include <tuple>

#include "engine/backup_progress.h"

namespace engine {

namespace {

// Days since 1970-01-01 of a local date.
int CivilDay(const SYSTEMTIME& st) {
  using namespace std::chrono;
  const year_month_day ymd{year{st.wYear}, month{st.wMonth}, day{st.wDay}};
  return static_cast<int>(sys_days{ymd}.time_since_epoch().count());
}

int CivilDay(CalendarTime t) {
  return CivilDay(platform::TimeToSystemTime(t));
}

SYSTEMTIME AtTimeOfDay(SYSTEMTIME st, int hour, int minute, int second, int millisecond) {
  st.wHour = static_cast<platform::WORD>(hour);
  st.wMinute = static_cast<platform::WORD>(minute);
  st.wSecond = static_cast<platform::WORD>(second);
  st.wMilliseconds = static_cast<platform::WORD>(millisecond);
  return st;
}

// Ordering of two local times by their fields.
int Compare(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  // std::tie compares from year down to millisecond, so the first differing field decides.
  // wDayOfWeek is left out because it follows from the date and would say nothing about order.
  const auto ka =
      std::tie(a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond, a.wMilliseconds);
  const auto kb =
      std::tie(b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond, b.wMilliseconds);
  return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

}  // namespace

// True as soon as one field is nonzero; an all-zero time therefore stands for "no date given".
bool IsTimeSet(const SYSTEMTIME& st) {
  return st.wYear || st.wMonth || st.wDayOfWeek || st.wDay || st.wHour || st.wMinute ||
         st.wSecond || st.wMilliseconds;
}

CalendarTime DayStart(CalendarTime t) {
  return platform::SystemTimeToTime(AtTimeOfDay(platform::TimeToSystemTime(t), 0, 0, 0, 0));
}

CalendarTime DayEnd(CalendarTime t) {
  return platform::SystemTimeToTime(AtTimeOfDay(platform::TimeToSystemTime(t), 23, 59, 59, 0));
}

CalendarTime AddDays(CalendarTime t, int days) {
  using namespace std::chrono;
  const SYSTEMTIME st = platform::TimeToSystemTime(t);
  // Going through a day number carries over month and year ends: 2013-01-31 plus 1 becomes
  // 2013-02-01.
  const year_month_day ymd{sys_days{std::chrono::days{CivilDay(st) + days}}};
  SYSTEMTIME moved = st;
  moved.wYear = static_cast<platform::WORD>(static_cast<int>(ymd.year()));
  moved.wMonth = static_cast<platform::WORD>(static_cast<unsigned>(ymd.month()));
  moved.wDay = static_cast<platform::WORD>(static_cast<unsigned>(ymd.day()));
  return platform::SystemTimeToTime(moved);
}

SYSTEMTIME DayStartOf(CalendarTime t) {
  return AtTimeOfDay(platform::TimeToSystemTime(t), 0, 0, 0, 0);
}

SYSTEMTIME DayEndOf(CalendarTime t) {
  return AtTimeOfDay(platform::TimeToSystemTime(t), 23, 59, 59, 999);
}

// Counted on calendar dates rather than on elapsed seconds, so that a day of
// 23 hours (daylight saving starts) still counts as a whole day.
int DayCount(CalendarTime* a, CalendarTime* b, bool pastOnly, CalendarTime now) {
  *a = DayStart(*a);
  *b = DayEnd(*b);
  // Taken after both ends were moved, which does not change their dates. January 30 15:00 to
  // February 2 01:00 gives 4.
  const int bDay = CivilDay(*b);
  const int count = bDay - CivilDay(*a) + 1;
  if (pastOnly && CivilDay(now) <= bDay) return 0;
  return count;
}

int DueDays(CalendarTime backupDay, CalendarTime endDate, int endWay, CalendarTime now) {
  CalendarTime from = backupDay;
  if (endWay != 0) {
    CalendarTime to = endDate;
    return DayCount(&from, &to, false, now);
  }
  CalendarTime to = now;
  const int count = DayCount(&from, &to, false, now);
  // The count includes today, which is still being recorded, so one day comes off. With now on
  // January 10, a backupDay of the 9th gives 2 - 1 = 1 and the 10th gives 1 - 1 = 0; zero and
  // negative counts pass through.
  return count > 0 ? count - 1 : count;
}

RecordLayout LayoutOfDevice(int deviceType) {
  return deviceType == persistence::ONVIF_DEVICE ? RecordLayout::kEventsWithinContinuous
                                                 : RecordLayout::kSeparateFiles;
}

bool CellSelects(int cellValue, int fileType, RecordLayout layout) {
  switch (cellValue) {
    case RECORD_ALL:
      return layout == RecordLayout::kSeparateFiles || fileType == 0;
    case RECORD_MOTION:
      return fileType == 3;
    case RECORD_ALARM:
      return fileType == 2;
    case RECORD_ALARM_MOTION:
      return fileType == 2 || fileType == 3;
    case RECORD_MANUAL:
      return fileType == 0;
    // Covers RECORD_NO and any value outside the enum, so an unknown cell selects nothing.
    default:
      return false;
  }
}

PlanDates InitialPlanDates(const BackupPlan& plan, const BackupProgress& progress,
                           CalendarTime now) {
  const CalendarTime yesterday = AddDays(now, -1);
  PlanDates dates;
  dates.backupDay =
      IsTimeSet(plan.startDate) ? platform::SystemTimeToTime(plan.startDate) : DayStart(yesterday);
  dates.endDate =
      IsTimeSet(plan.endDate) ? platform::SystemTimeToTime(plan.endDate) : DayEnd(yesterday);
  dates.endWay = static_cast<int>(plan.endWay);
  // A stored day wins over the plan's start date, so a restart goes on where the last pass stood;
  // the end date is not touched.
  if (ProgressHasDay(progress)) dates.backupDay = ProgressDay(progress);
  return dates;
}

CalendarTime AdvancedBackupDay(CalendarTime backupDay, const BackupProgress& progress,
                               int dueDays) {
  // With nothing due the day stays put, so it does not run ahead of the days that can be backed
  // up.
  if (dueDays <= 0) return backupDay;
  if (ProgressHasDay(progress)) return AddDays(ProgressDay(progress), 1);
  return AddDays(backupDay, 1);
}

void SelectSegments(const BackupPlan& plan, int channel, int fileType, const SYSTEMTIME& fileStart,
                    const SYSTEMTIME& fileEnd, CalendarTime passDay, std::vector<Segment>* out,
                    RecordLayout layout) {
  // Cleared before any return, so the caller never sees segments of an earlier file.
  out->clear();
  if (plan.channelCount == 0 || plan.channelCount >= 64) return;
  if (channel < 0 || channel >= persistence::kMaxChannels) return;

  const SYSTEMTIME dayStart = DayStartOf(passDay);
  const SYSTEMTIME dayEnd = DayEndOf(passDay);
  if (Compare(fileEnd, dayStart) < 0 || Compare(fileStart, dayEnd) > 0) return;
  // A file of the day before that ends as this day begins has no part in it.
  if (Compare(fileStart, dayStart) < 0 && Compare(fileEnd, dayStart) <= 0) return;

  // Only the part of the file within the pass day; the weekday row is that
  // of the pass day.
  SYSTEMTIME start = fileStart;
  SYSTEMTIME end = fileEnd;
  // Replaces the whole structure, weekday included, so the row and first hour below come from the
  // pass day.
  if (Compare(start, dayStart) < 0) start = dayStart;
  if (Compare(end, dayEnd) > 0) end = dayEnd;
  // Both ends now lie on one date, so a smaller end hour means the file runs backwards.
  if (end.wHour < start.wHour) return;

  const int weekday = start.wDayOfWeek % 7;
  // Each weekday has 24 cells in a row: Monday (1) at 10:00 is cell 34.
  const std::uint8_t* cells = plan.rows[channel].cells + std::ptrdiff_t{24} * weekday;
  const int firstHour = start.wHour;
  const int lastHour = end.wHour;
  // A larger hour would index into the next weekday's cells.
  if (firstHour > 23 || lastHour > 23) return;

  if (firstHour == lastHour) {
    if (CellSelects(cells[firstHour], fileType, layout))
      out->push_back({start, end, cells[firstHour]});
    return;
  }
  // Joins neighbouring selected hours into one segment. With hours 10 and 11 selected and 12 not,
  // a file from 10:20 to 12:40 gives 10:20:00 to 11:59:59.
  for (int h = firstHour; h <= lastHour;) {
    if (!CellSelects(cells[h], fileType, layout)) {
      ++h;
      continue;
    }
    int k = h;
    while (k + 1 <= lastHour && CellSelects(cells[k + 1], fileType, layout)) ++k;
    Segment segment;
    // Only the file's first and last hours keep its real times; inner edges fall on full hours.
    segment.start = h == firstHour ? start : AtTimeOfDay(start, h, 0, 0, start.wMilliseconds);
    segment.end = k == lastHour ? end : AtTimeOfDay(start, k, 59, 59, start.wMilliseconds);
    // A joined run may hold different cell values; the last hour's is the one reported.
    segment.cellValue = cells[k];
    out->push_back(segment);
    h = k + 1;
  }
}

}  // namespace engine
