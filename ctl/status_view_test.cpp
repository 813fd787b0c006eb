/*
 * Feeds hand-written status texts and field maps to the parser and the table builder and compares
 * the results as strings. The time is passed in as a fixed number, so ages and waiting times come
 * out the same on every run. The table tests build the status directly, so a fault in the parser
 * cannot hide one in the layout.
 */
#include "ctl/status_view.h"

#include <gtest/gtest.h>

namespace ctl {
namespace {

TEST(StatusViewTest, ParsesWhatTheEngineWritesAndRefusesTheRest) {
  auto status = ParseStatusFile(
      "{\n  \"updated\": 100,\n  \"servers\": [\n    {\"server\": \"Gate \\\"A\\\"\\u00e9\", "
      "\"logged_in\": false, \"state\": \"idle\", \"channel\": 0, \"last_error\": \"login "
      "failed: refused by the recorder (user or password)\"},\n    {\"server\": \"Yard\"}\n  "
      "]\n}\n");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->updated, 100);
  ASSERT_EQ(status->servers.size(), 2u);
  EXPECT_EQ(status->servers[0]["server"], "Gate \"A\"\xe9");
  EXPECT_EQ(status->servers[0]["logged_in"], "false");
  EXPECT_EQ(status->servers[1]["server"], "Yard");
  ASSERT_TRUE(ParseStatusFile("{\"updated\": 5, \"servers\": []}"));

  // Each text breaks one thing, among them no "servers" key, text after the end, a missing colon
  // and a string that never closes.
  for (const char* bad : {"", "{", "{\"updated\": 5}", "{\"servers\": [}", "{\"servers\": []} x",
                          "{\"servers\": [{\"a\" 1}]}", "{\"servers\": [{\"a\": \"open}]}"})
    EXPECT_FALSE(ParseStatusFile(bad)) << bad;
}

TEST(StatusViewTest, TableSaysWhyALoginFailedAndWhenTheFileIsStale) {
  StatusFile status;
  status.updated = 1000;
  status.servers.push_back(
      {{"server", "Gate"},
       {"logged_in", "false"},
       {"state", "idle"},
       {"piece", "old.mp4"},
       {"last_error", "login failed: refused by the recorder (user or password)"}});
  std::string table = StatusTable(status, 1003);
  // Pins the column widths: "Gate" is padded to 16 and "no" to 9, each followed by one space.
  EXPECT_NE(table.find("Gate             no        idle"), std::string::npos) << table;
  EXPECT_NE(table.find("login failed: refused by the recorder (user or password)"),
            std::string::npos);
  EXPECT_EQ(table.find("old.mp4"), std::string::npos);  // idle: no current piece
  EXPECT_EQ(table.find("not seem to be running"), std::string::npos);
  // The same status seen 100 seconds after its update passes the limit of 10; 3 seconds, above,
  // did not.
  table = StatusTable(status, 1100);
  EXPECT_NE(table.find("the status is 100 s old"), std::string::npos);
  EXPECT_NE(StatusTable(StatusFile{1000, {}}, 1000).find("no server known"), std::string::npos);
}

TEST(StatusViewTest, PiecesInFlightShowAsTheOldestAndHowManyMore) {
  const struct {
    const char* piece;
    const char* inFlight;  // "": an engine before the field
    const char* shown;
  } cases[] = {
      {"080000-090000-all.mp4", "1", " 080000-090000-all.mp4 "},
      {"080000-090000-all.mp4", "", " 080000-090000-all.mp4 "},
      {"080000-090000-all.mp4, 090000-100000-all.mp4, 100000-110000-all.mp4", "3",
       " 080000-090000-all.mp4 +2 "},
  };
  // The spaces around each expected text make sure that nothing else is attached to the piece,
  // such as a " +0" when only one is in flight.
  for (const auto& c : cases) {
    StatusFile status;
    status.updated = 1000;
    status.servers.push_back({{"server", "Gate"},
                              {"logged_in", "true"},
                              {"state", "backing up"},
                              {"channel", "2"},
                              {"piece", c.piece},
                              {"pieces_in_flight", c.inFlight}});
    const std::string table = StatusTable(status, 1000);
    EXPECT_NE(table.find(c.shown), std::string::npos) << table;
    // The separator of the piece list must not survive anywhere, which shows that the later names
    // were cut and not just pushed along.
    EXPECT_EQ(table.find(", "), std::string::npos) << table;
  }
}

TEST(StatusViewTest, EachServerInPlainWordsUnderItsCodes) {
  const struct {
    std::map<std::string, std::string> fields;
    const char* words;  // the line under the row; empty: none
  } cases[] = {
      {{{"server", "Gate"},
        {"logged_in", "false"},
        {"last_error", "SERVER_DISCONNECT"},
        {"state_text", "not logged in: the connection to the recorder was lost"},
        {"days_behind", "0"},
        {"next_attempt", "1042"}},
       "  not logged in: the connection to the recorder was lost; next login attempt in 42 s\n"},
      {{{"server", "Yard"},
        {"logged_in", "true"},
        {"state_text", "logged in, waiting for the next day the plan backs up"},
        {"days_behind", "3"},
        {"next_attempt", "0"}},
       "  logged in, waiting for the next day the plan backs up; 3 days behind\n"},
      {{{"server", "Old engine"}, {"logged_in", "true"}}, ""},
  };
  for (const auto& c : cases) {
    StatusFile status;
    status.updated = 1000;
    status.servers.push_back(c.fields);
    const std::string table = StatusTable(status, 1000);
    // Drops the heading line, then the server's row, so what is left is the line of words or
    // nothing.
    const std::string row = table.substr(table.find('\n') + 1);
    const std::string under = row.substr(row.find('\n') + 1);
    // Compares the whole rest. Since updated equals now, no note on age follows, and the zero in
    // days_behind or next_attempt must leave no trace.
    EXPECT_EQ(under, c.words) << table;
  }
}

}  // namespace
}  // namespace ctl
