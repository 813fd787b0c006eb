#include "web/calendar.h"

#include <utility>

#include "platform/printable_text.h"
#include "web/json_text.h"

namespace web {

namespace {

int Number(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::uint32_t HoursOfPiece(std::string_view day, std::string_view name) {
  if (!IsDayText(day) || !IsPieceName(name)) return 0;
  const auto first = name.find('-');
  const auto last = name.rfind('-');
  const std::string_view start = name.substr(0, first);
  const std::string_view end = name.substr(first + 1, last - first - 1);
  if (start.size() != 14 || end.size() != 14 || start.substr(0, 8) != day || end < start) return 0;
  const int from = Number(start.substr(8, 2));
  int to = 23;
  if (end.substr(0, 8) == day) {
    to = Number(end.substr(8, 2));
    // A piece that ends on the hour holds nothing of that hour.
    if (end.substr(10) == "0000" && end != start) --to;
  }
  if (from > 23 || to > 23 || to < from) return 0;
  std::uint32_t mask = 0;
  for (int hour = from; hour <= to; ++hour) mask |= 1u << hour;
  return mask;
}

std::vector<CalendarRow> BuildCalendar(const std::vector<PieceFile>& pieces) {
  std::map<std::pair<std::string, std::string>, std::map<std::string, std::uint32_t>> rows;
  for (const PieceFile& piece : pieces)
    rows[{piece.server, piece.channel}][piece.day] |= HoursOfPiece(piece.day, piece.name);
  std::vector<CalendarRow> out;
  out.reserve(rows.size());
  for (auto& [key, hours] : rows) out.push_back({key.first, key.second, std::move(hours)});
  return out;
}

std::string CalendarJson(const std::vector<std::string>& days,
                         const std::vector<CalendarRow>& rows) {
  std::string out = "{\"days\":[";
  for (std::size_t i = 0; i < days.size(); ++i) out += (i ? "," : "") + JsonString(days[i]);
  out += "],\"rows\":[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"server\":" + JsonString(platform::PrintableText(rows[i].server)) +
           ",\"channel\":" + JsonString(platform::PrintableText(rows[i].channel)) + ",\"hours\":{";
    bool firstDay = true;
    for (const auto& [day, mask] : rows[i].hours) {
      out += (firstDay ? "" : ",") + JsonString(day) + ":" + std::to_string(mask);
      firstDay = false;
    }
    out += "}}";
  }
  return out + "]}";
}

}  // namespace web
