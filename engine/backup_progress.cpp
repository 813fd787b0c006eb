/*
 * Builds and reads a server's resume record. MakeProgress writes it, ResumeDue tells whether work
 * is left, and FirstChannel and ProgressDay tell where to go on. An all-zero day means that
 * nothing was stored yet, so ProgressHasDay is asked before the day is used.
 */
#include "engine/backup_progress.h"

#include <cstring>

#include "engine/backup_plan.h"

namespace engine {

BackupProgress NewServerProgress() {
  BackupProgress progress;
  std::memset(&progress, 0, sizeof progress);
  progress.done = 1;
  return progress;
}

bool ProgressHasDay(const BackupProgress& progress) {
  return IsTimeSet(progress.day);
}

CalendarTime ProgressDay(const BackupProgress& progress) {
  SYSTEMTIME day = progress.day;
  day.wHour = day.wMinute = day.wSecond = day.wMilliseconds = 0;
  return platform::SystemTimeToTime(day);
}

BackupProgress MakeProgress(const char* serverName, std::uint32_t channelCount,
                            CalendarTime backupDay, std::uint32_t channel, bool done) {
  BackupProgress progress;
  std::memset(&progress, 0, sizeof progress);
  // Copies at most one byte less than the array holds; the zeroed last byte ends a cut name.
  std::strncpy(progress.szServerName, serverName, sizeof progress.szServerName - 1);
  progress.channelCount = channelCount;
  progress.day = DayStartOf(backupDay);
  progress.channel = channel;
  progress.done = done ? 1 : 0;
  return progress;
}

int FirstChannel(const BackupProgress& progress, int channelCount) {
  // Widened so that a stored value such as 1u << 31 stays large instead of turning negative.
  const std::int64_t channel = progress.channel;
  // A channel the server does not have (a damaged or older record) says
  // nothing about where to go on.
  if (channel >= channelCount) return 0;
  if (progress.done == 0) return static_cast<int>(channel);
  // A finished last channel starts over at 0; a finished earlier one is returned again.
  return channel < channelCount - 1 ? static_cast<int>(channel) : 0;
}

bool ResumeDue(const BackupProgress& progress, int endWay, CalendarTime endDate, int channelCount,
               CalendarTime now) {
  if (!ProgressHasDay(progress)) return false;
  CalendarTime t = ProgressDay(progress);
  bool noMoreDays;
  if (endWay != 0) {
    CalendarTime end = endDate;
    noMoreDays = DayCount(&t, &end, false, now) <= 0;
  } else {
    CalendarTime end = now;
    // Today is counted too, so 1 means that only today is left.
    noMoreDays = DayCount(&t, &end, false, now) <= 1;
  }
  const bool lastChannelDone =
      progress.done != 0 && static_cast<std::int64_t>(progress.channel) >= channelCount - 1;
  return !(noMoreDays && lastChannelDone);
}

}  // namespace engine
