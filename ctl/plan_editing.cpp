#include "ctl/plan_editing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "platform/text.h"

namespace ctl {
namespace {

// The position is the day's number, used both for parsing and for picking the cells, so the order
// must stay.
constexpr std::array<const char*, 7> kDayNames = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
// The position is the value stored in a cell: "A&&M" is 4.
constexpr std::array<const char*, 6> kTypeWords = {"NO",    "All",  "Motion",
                                                   "Alarm", "A&&M", "Manual"};

// The whole text has to be a number: "3x", " 3" and an empty text are refused. A minus sign is
// accepted, so callers check the range themselves.
std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Shared by number and day lists: item parses one bound.
template <typename ItemParser>
std::optional<std::vector<int>> ParseList(std::string_view text, int first, int last,
                                          ItemParser item) {
  if (platform::Lower(text) == "all") {
    std::vector<int> all;
    for (int i = first; i <= last; ++i) all.push_back(i);
    return all;
  }
  std::vector<int> out;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (comma != std::string_view::npos && text.empty()) return std::nullopt;
    auto dash = part.find('-');
    auto low = item(part.substr(0, dash));
    auto high = dash == std::string_view::npos ? low : item(part.substr(dash + 1));
    if (!low || !high || *low < first || *high > last || *low > *high) return std::nullopt;
    for (int i = *low; i <= *high; ++i) out.push_back(i);
  }
  if (out.empty()) return std::nullopt;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

std::optional<std::vector<int>> ParseNumberList(std::string_view text, int first, int last) {
  return ParseList(text, first, last, ParseInt);
}

std::optional<std::vector<int>> ParseDayList(std::string_view text) {
  return ParseList(text, 0, 6, [](std::string_view item) -> std::optional<int> {
    std::string name = platform::Lower(item);
    for (int d = 0; d < 7; ++d)
      if (name == kDayNames[d]) return d;
    return ParseInt(item);
  });
}

std::optional<int> ParseRecordType(std::string_view text) {
  std::string word = platform::Lower(text);
  if (word == "am" || word == "a&m") return 4;
  for (int t = 0; t < static_cast<int>(kTypeWords.size()); ++t)
    if (word == platform::Lower(kTypeWords[t])) return t;
  auto value = ParseInt(text);
  if (value && *value >= 0 && *value <= 5) return value;
  return std::nullopt;
}

// Returns an empty string, not null, for a value outside the table, so the result can be printed
// directly. The text is static and not to be freed.
const char* RecordTypeWord(int value) {
  return value >= 0 && value < static_cast<int>(kTypeWords.size()) ? kTypeWords[value] : "";
}

std::optional<Date> ParseDate(std::string_view text) {
  // The fixed length and hyphen places make the cuts below valid; "2023-1-01" has nine characters
  // and fails here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = ParseInt(text.substr(0, 4));
  auto month = ParseInt(text.substr(5, 2));
  auto day = ParseInt(text.substr(8, 2));
  if (!year || !month || !day || *year < 1970 || *month < 1 || *month > 12) return std::nullopt;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month was checked above, so the index is in range. February 2024 gets 28 + 1 days,
  // February 2023 gets 28.
  int monthDays = kDays[*month - 1] + (*month == 2 && IsLeap(*year) ? 1 : 0);
  if (*day < 1 || *day > monthDays) return std::nullopt;
  return Date{*year, *month, *day};
}

// Nothing is checked here: channels must be valid rows, days 0 to 6 and hours 0 to 23, as the list
// parsers ensure when given those bounds. Tuesday at 9 is cell 24 * 2 + 9 = 57.
void SetPlanCells(persistence::BackupPlan* plan, const std::vector<int>& channels,
                  const std::vector<int>& days, const std::vector<int>& hours, int type) {
  for (int ch : channels)
    for (int day : days)
      for (int hour : hours)
        plan->rows[ch].cells[24 * day + hour] = static_cast<std::uint8_t>(type);
}

std::string FormatNumberList(const std::vector<int>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t end = i;
    while (end + 1 < numbers.size() && numbers[end + 1] == numbers[end] + 1) ++end;
    if (!text.empty()) text += ",";
    text += std::to_string(numbers[i]);
    if (end > i) text += "-" + std::to_string(numbers[end]);
    i = end + 1;
  }
  return text;
}

std::string DescribePlan(const persistence::BackupPlan& plan) {
  std::string out;
  char line[128];
  auto date = [](const platform::SYSTEMTIME& st) {
    char text[24];  // room for any WORD values
    if (st.wYear == 0) return std::string("not set");
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
    return std::string(text);
  };
  std::snprintf(line, sizeof(line), "end way: %s, start: %s, end: %s, recorder channels: %d\n",
                plan.endWay ? "date range" : "continuous", date(plan.startDate).c_str(),
                date(plan.endDate).c_str(), plan.channelCount);
  out += line;
  bool any = false;
  // Rows past the recorder's channels are never backed up; until its first
  // login the count is unknown and every row with a cell set is shown.
  const int channels = plan.channelCount > 0
                           ? std::min<int>(plan.channelCount, persistence::kMaxChannels)
                           : persistence::kMaxChannels;
  if (plan.channelCount == 0)
    out += "the recorder has not logged in yet: its channel count is unknown\n";
  // Channels with the same cells share one grid, so a plan set for every
  // channel before the first login is one grid, not 64.
  std::vector<bool> shown(static_cast<std::size_t>(channels), false);
  for (int ch = 0; ch < channels; ++ch) {
    const auto& cells = plan.rows[ch].cells;
    if (shown[static_cast<std::size_t>(ch)] ||
        std::all_of(std::begin(cells), std::end(cells), [](auto c) { return c == 0; }))
      continue;
    any = true;
    std::vector<int> same;
    for (int other = ch; other < channels; ++other) {
      if (std::equal(std::begin(cells), std::end(cells), std::begin(plan.rows[other].cells))) {
        same.push_back(other + 1);  // counted from 1, as the windows and the status show them
        shown[static_cast<std::size_t>(other)] = true;
      }
    }
    const std::string label =
        (same.size() == 1 ? "channel " : "channels ") + FormatNumberList(same);
    // The label on its own line, so the hours' tens stand over their columns
    // however long it is.
    out += label + ":\n";
    out += "                   0         1         2\n";
    out += "                   012345678901234567890123\n";
    for (int day = 0; day < 7; ++day) {
      std::string row;
      for (int hour = 0; hour < 24; ++hour) {
        int v = cells[24 * day + hour];
        row += v == 0 ? '.' : static_cast<char>(v < 10 ? '0' + v : '?');
      }
      std::snprintf(line, sizeof(line), "  %s              %s\n", kDayNames[day], row.c_str());
      out += line;
    }
  }
  if (!any) out += "no cell selects anything\n";
  out += "cells: 1 All, 2 Motion, 3 Alarm, 4 A&M, 5 Manual\n";
  return out;
}

}  // namespace ctl
