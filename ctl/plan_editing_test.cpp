#include "ctl/plan_editing.h"

#include <gtest/gtest.h>

namespace ctl {
namespace {

TEST(PlanEditing, NumberLists) {
  struct Case {
    const char* text;
    std::optional<std::vector<int>> expected;
  };
  // Parsed with the bounds 0 and 7, so "8" fails just past the end. "5,1-2,2" covers sorting and a
  // repeated number at once.
  const Case cases[] = {
      {"3", std::vector<int>{3}},
      {"0-3,5", std::vector<int>{0, 1, 2, 3, 5}},
      {"5,1-2,2", std::vector<int>{1, 2, 5}},
      {"ALL", std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}},
      {"8", std::nullopt},
      {"3-1", std::nullopt},
      {"1,", std::nullopt},
      {"", std::nullopt},
      {"a", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumberList(c.text, 0, 7), c.expected) << c.text;
}

TEST(PlanEditing, DaysTypesAndDates) {
  EXPECT_EQ(ParseDayList("mon-fri"), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ParseDayList("Sun,sat"), (std::vector<int>{0, 6}));
  EXPECT_EQ(ParseDayList("fri-mon"), std::nullopt);
  EXPECT_EQ(ParseRecordType("a&&m"), 4);
  EXPECT_EQ(ParseRecordType("AM"), 4);
  EXPECT_EQ(ParseRecordType("Manual"), 5);
  EXPECT_EQ(ParseRecordType("6"), std::nullopt);
  // The two February dates differ only in the leap year; the last case lacks a leading zero.
  EXPECT_TRUE(ParseDate("2024-02-29"));
  EXPECT_FALSE(ParseDate("2023-02-29"));
  EXPECT_FALSE(ParseDate("2023-13-01"));
  EXPECT_FALSE(ParseDate("2023-1-01"));
}

TEST(PlanEditing, SetsOnlyTheListedCells) {
  persistence::BackupPlan plan{};
  SetPlanCells(&plan, {1, 3}, {2}, {8, 9}, 2);
  // Counts over all 168 cells of 64 rows, so a write to a wrong place shows: two channels, one day
  // and two hours make 4.
  int set = 0;
  for (int ch = 0; ch < 64; ++ch)
    for (int cell = 0; cell < 168; ++cell)
      if (plan.rows[ch].cells[cell]) ++set;
  EXPECT_EQ(set, 4);
  EXPECT_EQ(plan.rows[3].cells[24 * 2 + 9], 2);
  EXPECT_EQ(plan.rows[3].opaque[0], 0);
  // Eight dots, the two set hours and fourteen dots fill the 24 places.
  EXPECT_NE(DescribePlan(plan).find("  tue              ........22.............."),
            std::string::npos);
}

TEST(PlanEditing, ChannelsWithTheSameCellsShareOneAlignedGrid) {
  // Before the first login the recorder's channel count is unknown (0).
  persistence::BackupPlan plan{};
  std::vector<int> every;
  every.reserve(64);
  for (int ch = 0; ch < 64; ++ch) every.push_back(ch);
  SetPlanCells(&plan, every, {0, 1, 2, 3, 4, 5, 6}, {22, 23}, 1);
  SetPlanCells(&plan, {9, 11}, {3}, {8}, 2);
  const std::string text = DescribePlan(plan);
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\n                   0         1         2\n"
                  "                   012345678901234567890123\n"),
            2u)
      << text;
  EXPECT_NE(text.find("\nchannels 1-9,11,13-64:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nchannels 10,12:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  wed              ........2.............11\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace ctl
