// The backup tree as the playback program walks it:
//   <disk>:\_VIDEO_BACKUP_\<yyyymmdd>\<server>\<channel>\<start>-<end>-<type>.mp4
// Only folders and files are listed; nothing else is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace player {

// Letters of the present fixed disks, in the system's order ("C", "D", ...).
std::vector<std::string> FixedDiskLetters();

// The day of a date as "%Y%m%d".
std::string DayText(const platform::SYSTEMTIME& date);

// "<disk>:\_VIDEO_BACKUP_\<day>".
std::string BackupDayFolder(std::string_view disk, std::string_view day);

// The listing order of the tree, whatever order the file system keeps
// names in: letters compared without case, then byte by byte.
bool ListedBefore(std::string_view a, std::string_view b);

// Names of the sub-folders of a folder, sorted by ListedBefore; empty when
// the folder does not exist. Names holding a backslash are left out: they
// cannot be one level of a Windows-form path.
std::vector<std::string> ListSubFolders(std::string_view folder);

// "-<index + 1>.mp4": the name part that selects a record type list entry
// (index -1, no entry selected, gives "-0.mp4").
std::string RecordTypePattern(int recordTypeIndex);

struct RecordNameParts {
  std::string start;  // before the first '-'
  std::string end;    // between the first and the last '-'
  std::string type;   // between the last '-' and the last '.'
};
RecordNameParts SplitRecordName(std::string_view name);

// Bytes as megabytes, "%f MB".
std::string FormatSizeMb(std::uint32_t bytes);

struct FoundRecording {
  std::string name;      // file name with extension
  std::string sizeText;  // FormatSizeMb of the low 32 bits of its size
  std::string start;
  std::string end;
};

// Files of a channel folder (no trailing backslash) whose names contain the
// record type pattern, sorted by ListedBefore: a recording's name starts with
// its start time in fixed-width digits, so this is the order of the
// recordings in time. Sub-folders and names holding a backslash are never
// listed.
std::vector<FoundRecording> FindRecordings(std::string_view channelFolder, int recordTypeIndex);

}  // namespace player
