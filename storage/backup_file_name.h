// Names of the backup tree:
//   <drive>:\_VIDEO_BACKUP_\<yyyymmdd>\<server>\<channel>\<start>-<end>-<type>.mp4
#pragma once

#include <optional>
#include <string>

#include "platform/local_time.h"
#include "platform/paths.h"

namespace storage {

inline constexpr const char* kBackupFolder = platform::kBackupTreeFolder;

// The local calendar date of t, "%Y%m%d".
std::string DayText(platform::CalendarTime t);

// "No Record", "all", "motion", "sensor", "a|m", "manual"; "all" for any
// other value.
const char* RecordTypeWord(int recordType);

// "<start>-<end>-<type>.mp4" with local times as "%Y%m%d%H%M%S"; the type is
// the number, or its word when useWord is set (log texts only).
std::string BackupFileName(platform::CalendarTime start, platform::CalendarTime end, int recordType,
                           bool useWord);

struct BackupFileTimes {
  platform::CalendarTime start = 0;
  platform::CalendarTime end = 0;
  int recordType = 0;
};

// What a name of BackupFileName (with the number) says; none for any other.
std::optional<BackupFileTimes> ParseBackupFileName(const std::string& name);

}  // namespace storage
