// A server's resume point: the day of the pass, the channel reached and
// whether that channel was finished.
#pragma once

#include <cstdint>

#include "persistence/records.h"
#include "platform/local_time.h"

namespace engine {

using persistence::BackupProgress;
using platform::CalendarTime;

// All fields zero except done = 1.
BackupProgress NewServerProgress();

bool ProgressHasDay(const BackupProgress& progress);

// The stored day at 00:00:00; a day of month past the month's end is carried
// into the next month.
CalendarTime ProgressDay(const BackupProgress& progress);

// The record written before (done false) and after (done true) a channel.
BackupProgress MakeProgress(const char* serverName, std::uint32_t channelCount,
                            CalendarTime backupDay, std::uint32_t channel, bool done);

// Channel a pass starts with; always below channelCount (or 0).
int FirstChannel(const BackupProgress& progress, int channelCount);

// The startup resume test, without its log line.
bool ResumeDue(const BackupProgress& progress, int endWay, CalendarTime endDate, int channelCount,
               CalendarTime now);

}  // namespace engine
