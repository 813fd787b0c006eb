// The console's calendar: for each recorder and channel, the hours of each
// day that the backup tree holds pieces of.
#pragma once

#include <cstdint>
#include <map>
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
  std::map<std::string, std::uint32_t> hours;  // day -> hours held
};

// The rows of the pieces given, by server and channel.
std::vector<CalendarRow> BuildCalendar(const std::vector<PieceFile>& pieces);

// {"days": [...newest first], "rows": [{"server", "channel", "hours": {day: mask}}]}.
std::string CalendarJson(const std::vector<std::string>& days,
                         const std::vector<CalendarRow>& rows);

}  // namespace web
