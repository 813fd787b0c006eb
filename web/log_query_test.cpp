/*
 * Runs the log queries against a real SQLite file with five known rows, and the filter parser on
 * its own. The fixture lets SystemLog create the table, then inserts the rows directly so that
 * their times are fixed. Most checks go through Parse and Keys and compare just the row keys,
 * which are 1 to 5 in the order of the inserts.
 */
#include "web/log_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persistence/sqlite_db.h"
#include "persistence/system_log.h"
#include "persistence/testing/temp_folder_test.h"
#include "platform/program_folder.h"

namespace web {
namespace {

class LogQueryTest : public persistence::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // The log makes its table; the rows get times of their own.
    persistence::SystemLog log;
    const std::string folder = platform::ProgramFolder();
    // Opening the log comes first because the inserts below need its table; it is closed again
    // before the second connection writes.
    log.Open(folder + "\\Stowage.txt", folder + "\\Syspara.ini");
    log.Close();
    persistence::SqliteDb db;
    db.open(Path("logdata").c_str());
    struct Row {
      const char* time;
      int level;
      const char* server;
      const char* channel;
      const char* message;
    };
    const Row rows[] = {
        {"2027-01-01 08:00:00", 0, "Gate", "", "Engine start"},
        {"2027-01-01 09:30:00", 1, "Gate", "CAM 1", "Login Fail!"},
        {"2027-01-01 23:59:59", 2, "Yard", "CAM 2", "100% done_x"},
        {"2027-01-02 00:00:00", 0, "Gate2", "CAM 1", "Piece saved"},
        {"2027-01-02 12:00:00", 3, "Yard", "CAM 1", "Login Fail! again"},
    };
    // The NULL in the first column lets SQLite number the rows, and the expected keys in the tests
    // depend on this order, so new rows belong at the end. %Q quotes each text and doubles the
    // quotes inside it.
    for (const Row& row : rows) {
      persistence::SqliteText sql;
      db.execute(sql.format("insert into systemlog values(NULL,%Q,0,%d,%Q,%Q,%Q)", row.time,
                            row.level, row.server, row.channel, row.message));
    }
  }

  std::vector<long long> Keys(const LogFilter& filter, long long* next = nullptr) {
    std::string error;
    const auto page = QueryLog(Path("logdata"), filter, &error);
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value; hence the
    // separate return for a missing page.
    EXPECT_TRUE(page) << error;
    std::vector<long long> keys;
    if (!page) return keys;
    for (const auto& entry : page->entries) keys.push_back(entry.key);
    if (next) *next = page->nextBefore;
    return keys;
  }

  static LogFilter Parse(const std::multimap<std::string, std::string>& params) {
    std::string error;
    const auto filter = ParseLogFilter(params, &error);
    EXPECT_TRUE(filter) << error;
    // A refused filter has already failed the test; the default one lets the remaining cases run.
    return filter.value_or(LogFilter{});
  }
};

TEST_F(LogQueryTest, FiltersSelectTheirRowsNewestFirst) {
  struct Case {
    std::multimap<std::string, std::string> params;
    std::vector<long long> keys;
  };
  // In the range from 09:00 to 00:00 the next day, row 1 (08:00:00) falls below the lower bound
  // and row 5 (12:00:00) lies above the upper. Row 4 stays, as the first 16 characters of its time
  // equal the bound. The case with equal bounds shows that both ends are inclusive.
  const Case cases[] = {
      {{}, {5, 4, 3, 2, 1}},
      {{{"server", "Gate"}}, {2, 1}},  // exact, as the log view: not Gate2
      {{{"channel", "CAM 1"}}, {5, 4, 2}},
      {{{"level", "0"}}, {4, 1}},
      {{{"server", "Yard"}, {"level", "3"}}, {5}},
      {{{"from", "2027-01-02"}}, {5, 4}},
      // An upper bound of a day or a minute takes all of it.
      {{{"to", "2027-01-01"}}, {3, 2, 1}},
      {{{"from", "2027-01-01 09:00"}, {"to", "2027-01-02 00:00"}}, {4, 3, 2}},
      {{{"from", "2027-01-01 09:30:00"}, {"to", "2027-01-01 09:30:00"}}, {2}},
      {{{"q", "Login Fail!"}}, {5, 2}},
      // Search text is literal: no pattern characters, no SQL.
      {{{"q", "%"}}, {3}},
      {{{"q", "_"}}, {3}},
      {{{"q", "' or 1=1 --"}}, {}},
      {{{"server", "Gate' or '1'='1"}}, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& [name, value] : c.params)
      shown.append(name).append("=").append(value).append(" ");
    EXPECT_EQ(Keys(Parse(c.params)), c.keys) << shown;
  }
}

TEST_F(LogQueryTest, PagesFollowTheKey) {
  LogFilter filter;
  filter.limit = 2;
  // Starts at a value no page gives, so a Keys call that left it untouched would show.
  long long next = -1;
  EXPECT_EQ(Keys(filter, &next), (std::vector<long long>{5, 4}));
  EXPECT_EQ(next, 4);
  filter.before = next;
  EXPECT_EQ(Keys(filter, &next), (std::vector<long long>{3, 2}));
  EXPECT_EQ(next, 2);
  filter.before = next;
  // Only row 1 is below key 2, so no extra row turns up and next goes to 0, the mark for the end.
  EXPECT_EQ(Keys(filter, &next), (std::vector<long long>{1}));
  EXPECT_EQ(next, 0);
  // A page that ends exactly at the oldest row has no next page.
  filter.before = 3;
  // Here the page is full with two rows, yet next must still be 0: a full page alone doesn't mean
  // that more follows.
  EXPECT_EQ(Keys(filter, &next), (std::vector<long long>{2, 1}));
  EXPECT_EQ(next, 0);
}

TEST_F(LogQueryTest, MissingDatabaseIsAnError) {
  std::string error;
  // Opening read only doesn't create the file, so a wrong path is reported instead of giving an
  // empty log.
  EXPECT_FALSE(QueryLog(Path("no-such-log"), LogFilter{}, &error));
  EXPECT_NE(error.find("log not readable"), std::string::npos) << error;
}

TEST(LogFilterTest, RefusesValuesOutOfRange) {
  // Each entry breaks one rule. The numbers are just outside their range, or leave text behind, as
  // "1e3" does when parsing stops at the 'e'. "2027-01-01 9" has 12 characters, which is none of
  // the accepted lengths, and the 'T' fails where a space is due. An unknown name is refused, and
  // the search text is one character too long.
  const std::multimap<std::string, std::string> bad[] = {
      {{"level", "4"}},
      {{"level", "-1"}},
      {{"level", "x"}},
      {{"limit", "0"}},
      {{"limit", "501"}},
      {{"limit", "10x"}},
      {{"before", "-1"}},
      {{"before", "1e3"}},
      {{"from", "2027-1-1"}},
      {{"to", "2027-01-01 9"}},
      {{"from", "2027-01-01T08:00:00"}},
      {{"sort", "asc"}},
      {{"q", std::string(kMaxFilterText + 1, 'a')}},
  };
  for (const auto& params : bad) {
    std::string error;
    EXPECT_FALSE(ParseLogFilter(params, &error))
        << params.begin()->first << "=" << params.begin()->second;
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // The other side of the limits: the largest page, the longest search text and an empty level are
  // all accepted.
  const auto filter = ParseLogFilter(
      {{"level", ""}, {"limit", "500"}, {"q", std::string(kMaxFilterText, 'a')}}, &error);
  ASSERT_TRUE(filter) << error;
  EXPECT_EQ(filter->level, -1);
  EXPECT_EQ(filter->limit, 500);
}

}  // namespace
}  // namespace web
