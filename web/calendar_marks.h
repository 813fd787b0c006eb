// Where the calendar's marks beside the pieces on disk come from: the missed
// pieces and the offsite queue of the configuration database, and the days
// that the disks' cleanup released, which only its lines in the system log
// remember once their folders are gone.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "web/piece_files.h"

namespace web {

// The pieces the engine gave up on for now (table missedpieces).
std::vector<PieceFile> MissedPieces(const std::string& configDatabase);

// The pieces of these days whose offsite copy is done.
std::vector<PieceFile> CopiedOffsite(const std::string& configDatabase,
                                     const std::vector<std::string>& days);

// The days of "Release Disk (<drive>:\_VIDEO_BACKUP_\<yyyymmdd>) Successfully."
// lines of the system log.
std::set<std::string> ReleasedDays(const std::string& logDatabase);

// The piece a Windows-form path of the backup tree names,
// "D:\_VIDEO_BACKUP_\<day>\<server>\<channel>\<name>"; nullopt for another.
std::optional<PieceFile> PieceOfTreePath(std::string_view path);

// The calendar's answer for the newest count days that hold pieces, were
// released or miss pieces.
std::string CalendarAnswer(int count, const std::string& configDatabase,
                           const std::string& logDatabase);

}  // namespace web
