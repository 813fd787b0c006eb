// The pieces of a disk release: listing day folders, choosing the oldest
// day and deleting a directory tree. StorageManager::ReleaseOldestDay puts
// them together over its drive table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/local_time.h"
#include "storage/log_callback.h"

namespace storage {

// Clears list, then adds folder + "\" + name of every subdirectory of
// folder in the file system's order; files, links and names that a
// Windows-form path cannot hold (see ListDirectory) are skipped.
void ListSubdirectories(std::string_view folder, std::vector<std::string>& list);

// Removes the subfolder name of parent and everything below it. Every entry
// is reached by its real name relative to its opened folder and no link is
// followed: whatever the names below hold, and whatever is swapped for a
// link meanwhile, nothing outside that subfolder is touched. A link found
// in its place is removed itself. shownPath names the subfolder in the log.
// 1 when all of it is gone, else 0; what was deleted before a failure stays
// deleted. Logs "DeleteDirectory() %s Fail !" for a subdirectory that could
// not be removed and "RemoveDirectory() Fail !" when the folder itself stays.
int DeleteDirectoryTree(platform::Directory& parent, std::string_view name,
                        const std::string& shownPath, const LogCallback& log);
// The same for a folder given by its path.
int DeleteDirectoryTree(std::string_view path, const LogCallback& log);

// Midnight (local time) of a day folder's path whose last component is eight
// digits forming a valid date "yyyymmdd"; nullopt for any other folder, so
// such folders are never released.
std::optional<platform::CalendarTime> DayFolderMidnight(std::string_view path);

// Index of the day to release: the first path with the smallest whole
// number of hours (midnight - now, truncated) below -1, i.e. a day whose
// midnight lies at least two hours in the past. -1 when none qualifies.
int ChooseOldestDay(const std::vector<std::string>& dayPaths, platform::CalendarTime now);

}  // namespace storage
