// The pieces of a disk release: listing day folders, choosing the oldest
// day and deleting a directory tree. StorageManager::ReleaseOldestDay puts
// them together over its drive table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"
#include "storage/log_callback.h"

namespace storage {

// Clears list, then adds folder + "\" + name of every subdirectory of
// folder in the file system's order; files are skipped.
void ListSubdirectories(std::string_view folder, std::vector<std::string>& list);

// Removes the directory and everything below it. 1 when all of it is gone,
// else 0; what was deleted before a failure stays deleted. Logs
// "DeleteDirectory() %s Fail !" for a subdirectory that could not be removed
// and "RemoveDirectory() Fail !" when the directory itself stays.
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
