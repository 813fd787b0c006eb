// Parsing of the command-line tool's plan arguments and their application to
// a BackupPlan: channel, day and hour lists and the record type of a cell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/records.h"

namespace ctl {

// "all", or comma-separated numbers and ranges ("0-3,5"), each within
// [first, last]. nullopt when malformed or out of range.
std::optional<std::vector<int>> ParseNumberList(std::string_view text, int first, int last);

// Week days: "all", names ("sun".."sat", any case) or numbers 0..6 (Sunday 0),
// with ranges ("mon-fri").
std::optional<std::vector<int>> ParseDayList(std::string_view text);

// A cell value: 0..5 or its word ("NO", "All", "Motion", "Alarm", "A&&M",
// "Manual"; any case; "AM" and "A&M" for "A&&M").
std::optional<int> ParseRecordType(std::string_view text);

// The word a cell value is shown by.
const char* RecordTypeWord(int value);

// "YYYY-MM-DD" with a real calendar date.
struct Date {
  int year, month, day;
};
std::optional<Date> ParseDate(std::string_view text);

// Sets cell (day, hour) = type on every listed channel row (from 0).
void SetPlanCells(persistence::BackupPlan* plan, const std::vector<int>& channels,
                  const std::vector<int>& days, const std::vector<int>& hours, int type);

// {1, 2, 3, 5} -> "1-3,5"
std::string FormatNumberList(const std::vector<int>& numbers);

// The plan's dates and end way, then one grid per set of channels of the
// recorder (every channel before its first login) whose cells are the same
// and not all empty: a line naming them from 1, then per day a 24-character
// row of cell digits ('.' for 0).
std::string DescribePlan(const persistence::BackupPlan& plan);

}  // namespace ctl
