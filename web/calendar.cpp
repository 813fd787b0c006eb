/*
 * Turns the names of recorded pieces into masks of the hours they cover and prints them as JSON.
 * BuildCalendar runs HoursOfPiece on each held, missed and offsite piece and merges the masks into
 * one row per server and channel; CalendarJson then writes those rows beside the caller's lists of
 * days.
 */
#include "web/calendar.h"

#include <utility>

#include "platform/printable_text.h"
#include "web/json_text.h"

namespace web {

namespace {

// Expects decimal digits only; the two-character slices passed here cannot overflow.
int Number(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

// For day 20240501, a piece from 20240501093000 to 20240501110000 covers hours 9 and 10, so the
// mask is 512 + 1024 = 1536.
std::uint32_t HoursOfPiece(std::string_view day, std::string_view name) {
  if (!IsDayText(day) || !IsPieceName(name)) return 0;
  const auto first = name.find('-');
  const auto last = name.rfind('-');
  const std::string_view start = name.substr(0, first);
  const std::string_view end = name.substr(first + 1, last - first - 1);
  // Times of equal width compare as text in time order.
  if (start.size() != 14 || end.size() != 14 || start.substr(0, 8) != day || end < start) return 0;
  const int from = Number(start.substr(8, 2));
  // Stands when the piece ends on another day: the hours after midnight are not marked.
  int to = 23;
  if (end.substr(0, 8) == day) {
    // The step back cannot pass the start hour, because a later end on the full hour lies at least
    // one hour number higher.
    to = Number(end.substr(8, 2));
    // A piece that ends on the hour holds nothing of that hour.
    if (end.substr(10) == "0000" && end != start) --to;
  }
  // The text comparison lets an hour such as 24 through, and a shift by 32 or more would be
  // undefined.
  if (from > 23 || to > 23 || to < from) return 0;
  std::uint32_t mask = 0;
  for (int hour = from; hour <= to; ++hour) mask |= 1u << hour;
  return mask;
}

std::vector<CalendarRow> BuildCalendar(const std::vector<PieceFile>& pieces,
                                       const std::vector<PieceFile>& missing,
                                       const std::vector<PieceFile>& offsite) {
  std::map<std::pair<std::string, std::string>, CalendarRow> rows;
  // The member pointer picks which of the row's three maps to fill. A channel with only missed
  // pieces still gets a row, and overlapping pieces just set the same bits again.
  const auto add = [&rows](const std::vector<PieceFile>& of,
                           std::map<std::string, std::uint32_t> CalendarRow::*marks) {
    for (const PieceFile& piece : of) {
      CalendarRow& row = rows[{piece.server, piece.channel}];
      row.server = piece.server;
      row.channel = piece.channel;
      (row.*marks)[piece.day] |= HoursOfPiece(piece.day, piece.name);
    }
  };
  add(pieces, &CalendarRow::hours);
  add(missing, &CalendarRow::missing);
  add(offsite, &CalendarRow::offsite);
  std::vector<CalendarRow> out;
  out.reserve(rows.size());
  // The map's key order leaves the rows sorted by server, then channel.
  for (auto& [key, row] : rows) out.push_back(std::move(row));
  return out;
}

std::string CalendarJson(const std::vector<std::string>& days, const std::vector<CalendarRow>& rows,
                         const std::set<std::string>& released) {
  const auto list = [](const auto& texts) {
    std::string out = "[";
    for (const std::string& text : texts) out += (out.size() > 1 ? "," : "") + JsonString(text);
    return out + "]";
  };
  // Masks are written as decimal numbers, days in ascending order.
  const auto masks = [](const std::map<std::string, std::uint32_t>& byDay) {
    std::string out = "{";
    for (const auto& [day, mask] : byDay)
      out += (out.size() > 1 ? "," : "") + JsonString(day) + ":" + std::to_string(mask);
    return out + "}";
  };
  std::string out = "{\"days\":" + list(days) + ",\"rows\":[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CalendarRow& row = rows[i];
    if (i > 0) out += ',';
    out += "{\"server\":" + JsonString(platform::PrintableText(row.server)) +
           ",\"channel\":" + JsonString(platform::PrintableText(row.channel)) +
           ",\"hours\":" + masks(row.hours);
    if (!row.missing.empty()) out += ",\"missing\":" + masks(row.missing);
    if (!row.offsite.empty()) out += ",\"offsite\":" + masks(row.offsite);
    out += "}";
  }
  out += "]";
  // Left out when empty, so a reader must accept its absence.
  if (!released.empty()) out += ",\"released\":" + list(released);
  return out + "}";
}

}  // namespace web
