/*
 * Finds backed-up recordings on fixed disks and splits their names into parts. FixedDiskLetters
 * and DayText supply the pieces of a BackupDayFolder path, while ListSubFolders and FindRecordings
 * read folders and return an empty list for one that does not exist. Both skip names that hold a
 * backslash and sort with ListedBefore, so their results do not depend on the order in which the
 * directory was listed.
 */
#include "player/archive_search.h"

#include <algorithm>
#include <cstdio>

#include "platform/drives.h"
#include "platform/files.h"

namespace player {
namespace {

// The tree is addressed by Windows-form paths: a name holding a backslash
// would become several levels and lead out of the folder it was listed in.
bool IsOneLevel(const std::string& name) {
  return name.find('\\') == std::string::npos;
}

// Folds ASCII letters only. Bytes compare unsigned, so those of 0x80 and above, as in UTF-8 names,
// sort after ASCII.
unsigned char Folded(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

}  // namespace

// Compares folded bytes, then length, then exact bytes: "a2" comes before "B1", and "ab" before
// "abc".
bool ListedBefore(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (Folded(a[i]) != Folded(b[i])) return Folded(a[i]) < Folded(b[i]);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // a total order: names that differ in case only keep one place
}

std::vector<std::string> FixedDiskLetters() {
  std::vector<std::string> letters;
  for (const std::string& root : platform::GetLogicalDriveStrings()) {
    if (platform::GetDriveType(root) != platform::DriveType::Fixed) continue;
    const std::size_t colon = root.find(":\\");
    // "C:\" becomes "C"; a root without a colon and backslash is passed on whole.
    letters.push_back(colon == std::string::npos ? root : root.substr(0, colon));
  }
  return letters;
}

std::string DayText(const platform::SYSTEMTIME& date) {
  // Room for the widest case: three WORDs of up to five digits make 15 characters, and the
  // terminator is the 16th.
  char text[16];
  std::snprintf(text, sizeof text, "%04u%02u%02u", unsigned{date.wYear}, unsigned{date.wMonth},
                unsigned{date.wDay});
  return text;
}

std::string BackupDayFolder(std::string_view disk, std::string_view day) {
  std::string folder(disk);
  folder += ":\\_VIDEO_BACKUP_\\";
  folder += day;
  return folder;
}

std::vector<std::string> ListSubFolders(std::string_view folder) {
  std::vector<std::string> names;
  if (!platform::DirectoryExists(folder)) return names;
  for (const platform::DirEntry& entry : platform::ListDirectory(folder)) {
    if (entry.isDirectory && IsOneLevel(entry.name)) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end(), ListedBefore);
  return names;
}

std::string RecordTypePattern(int recordTypeIndex) {
  // Index 0 gives "-1.mp4". The leading dash keeps type 1 from matching a name that ends in
  // "-11.mp4".
  return "-" + std::to_string(recordTypeIndex + 1) + ".mp4";
}

// "a-b-2.mp4" gives start "a", end "b" and type "2". With a single dash the end is empty, because
// first and last coincide; with none, all three are empty.
RecordNameParts SplitRecordName(std::string_view name) {
  const auto part = [name](std::size_t from, std::size_t to) {
    if (from == std::string_view::npos || to == std::string_view::npos || to <= from) {
      return std::string();
    }
    return std::string(name.substr(from, to - from));
  };
  const std::size_t first = name.find('-');
  const std::size_t last = name.rfind('-');
  const std::size_t dot = name.rfind('.');
  RecordNameParts parts;
  parts.start = part(0, first);
  if (first != std::string_view::npos) {
    parts.end = part(first + 1, last);
    parts.type = part(last + 1, dot);
  }
  return parts;
}

std::string FormatSizeMb(std::uint32_t bytes) {
  char text[64];
  // 1572864 bytes give "1.500000 MB", as %f prints six decimals.
  std::snprintf(text, sizeof text, "%f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

std::vector<FoundRecording> FindRecordings(std::string_view channelFolder, int recordTypeIndex) {
  std::vector<FoundRecording> found;
  if (!platform::DirectoryExists(channelFolder)) return found;
  const std::string pattern = RecordTypePattern(recordTypeIndex);
  for (const platform::DirEntry& entry : platform::ListDirectory(channelFolder)) {
    if (entry.isDirectory || !IsOneLevel(entry.name) ||
        entry.name.find(pattern) == std::string::npos) {
      continue;
    }
    RecordNameParts parts = SplitRecordName(entry.name);
    found.push_back({entry.name, FormatSizeMb(static_cast<std::uint32_t>(entry.size)),
                     std::move(parts.start), std::move(parts.end)});
  }
  std::sort(found.begin(), found.end(), [](const FoundRecording& a, const FoundRecording& b) {
    return ListedBefore(a.name, b.name);
  });
  return found;
}

}  // namespace player
