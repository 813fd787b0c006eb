// The console's calendar: for each recorder and channel, the hours of each
// day that the backup tree holds pieces of, that the missed pieces lack and
// that are copied offsite, and the days the disks' cleanup released.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "web/piece_files.h"

namespace web {

constexpr int kMaxCalendarDays = 62;

// Bit h set for each hour h of the piece's day folder that the piece named
// <start>-<end>-<type>.mp4 covers, its local times "%Y%m%d%H%M%S"; a piece
// that runs past midnight covers the folder's day up to its end. 0 for a
// name of another shape or another day.
std::uint32_t HoursOfPiece(std::string_view day, std::string_view name);

struct CalendarRow {
  std::string server;
  std::string channel;
  std::map<std::string, std::uint32_t> hours;    // day -> hours held
  std::map<std::string, std::uint32_t> missing;  // day -> hours of missed pieces
  std::map<std::string, std::uint32_t> offsite;  // day -> hours of pieces copied offsite
};

// The rows of the pieces held, missed and copied offsite, by server and
// channel.
std::vector<CalendarRow> BuildCalendar(const std::vector<PieceFile>& pieces,
                                       const std::vector<PieceFile>& missing = {},
                                       const std::vector<PieceFile>& offsite = {});

// {"days": [...newest first], "rows": [{"server", "channel", "hours": {day:
// mask}, "missing": {...}, "offsite": {...}}], "released": [...]}; a mark
// that no day has is left out.
std::string CalendarJson(const std::vector<std::string>& days, const std::vector<CalendarRow>& rows,
                         const std::set<std::string>& released = {});

}  // namespace web
