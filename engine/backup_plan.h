// Evaluation of a server's weekly plan: day arithmetic, due days and the
// selection of the pieces of a record file that are backed up.
#pragma once

#include <cstdint>
#include <vector>

#include "persistence/records.h"
#include "platform/local_time.h"
#include "platform/win_types.h"

namespace engine {

using persistence::BackupPlan;
using persistence::BackupProgress;
using platform::CalendarTime;
using platform::SYSTEMTIME;

// Grid cell values.
enum RecordType : int {
  RECORD_NO = 0,
  RECORD_ALL = 1,
  RECORD_MOTION = 2,
  RECORD_ALARM = 3,
  RECORD_ALARM_MOTION = 4,
  RECORD_MANUAL = 5,
};

#pragma pack(push, 1)
// The part of one record file that the plan selects; downloaded as one file.
struct Segment {
  SYSTEMTIME start;
  SYSTEMTIME end;
  std::uint32_t cellValue;
};
#pragma pack(pop)
static_assert(sizeof(Segment) == 36);

constexpr int kSecondsPerDay = 86400;

// All eight fields zero.
bool IsTimeSet(const SYSTEMTIME& st);

// Same date at 00:00:00 / 23:59:59 (local time).
CalendarTime DayStart(CalendarTime t);
CalendarTime DayEnd(CalendarTime t);
// Same time of day, days calendar days later (daylight saving safe).
CalendarTime AddDays(CalendarTime t, int days);
// Same date at 00:00:00.000 / 23:59:59.999, day of the week set.
SYSTEMTIME DayStartOf(CalendarTime t);
SYSTEMTIME DayEndOf(CalendarTime t);

// Calendar days from a's day to b's day, both counted (0 or negative when b's
// day lies before a's). Moves a to its day start and b to its day end. With
// pastOnly the result is 0 unless b's day is over at now.
int DayCount(CalendarTime* a, CalendarTime* b, bool pastOnly, CalendarTime now);

// Whole days still to back up: up to endDate for a date range (endWay != 0),
// up to yesterday for a continuous plan.
int DueDays(CalendarTime backupDay, CalendarTime endDate, int endWay, CalendarTime now);

// How a recorder's record types relate. Native recorders keep each type in
// files of its own; an ONVIF recorder's motion and alarm intervals are events
// that lie within its continuous (type 0) ranges, so taking them for an "All"
// cell would download the same video twice.
enum class RecordLayout { kSeparateFiles, kEventsWithinContinuous };
RecordLayout LayoutOfDevice(int deviceType);

// Whether a cell value selects a record file of that device record type.
bool CellSelects(int cellValue, int fileType, RecordLayout layout = RecordLayout::kSeparateFiles);

// The dates a server starts with.
struct PlanDates {
  CalendarTime backupDay;
  CalendarTime endDate;
  int endWay;
};
PlanDates InitialPlanDates(const BackupPlan& plan, const BackupProgress& progress,
                           CalendarTime now);

// BackupDay after a pass that ended normally.
CalendarTime AdvancedBackupDay(CalendarTime backupDay, const BackupProgress& progress, int dueDays);

// Cuts one record file into the segments the plan selects for passDay's
// date. The file is first clipped to that day, so a file that runs past
// midnight contributes its own part to each of the two days; cells are read
// from the pass day's weekday row. Offsets stay measured by the caller from
// the file's real start.
void SelectSegments(const BackupPlan& plan, int channel, int fileType, const SYSTEMTIME& fileStart,
                    const SYSTEMTIME& fileEnd, CalendarTime passDay, std::vector<Segment>* out,
                    RecordLayout layout = RecordLayout::kSeparateFiles);

}  // namespace engine
