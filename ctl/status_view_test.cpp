/*
 * Checks that well-formed status text is read field by field and damaged text is refused, and that
 * the table shows the right columns and warns about an old file.
 */
#include "ctl/status_view.h"

#include <gtest/gtest.h>

namespace ctl {
namespace {

TEST(StatusViewTest, ParsesWhatTheEngineWritesAndRefusesTheRest) {
  // Covers nested blanks, an escaped quote, a byte escape, a boolean, a number and a second server
  // with a single field.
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

  // The cases break off early, lack the server list, open a list without an object, add text after
  // the end, miss a colon and leave a string unclosed.
  for (const char* bad : {"", "{", "{\"updated\": 5}", "{\"servers\": [}", "{\"servers\": []} x",
                          "{\"servers\": [{\"a\" 1}]}", "{\"servers\": [{\"a\": \"open}]}"})
    EXPECT_FALSE(ParseStatusFile(bad)) << bad;
}

TEST(StatusViewTest, TableSaysWhyALoginFailedAndWhenTheFileIsStale) {
  StatusFile status;
  status.updated = 1000;
  // The server is idle but still carries a piece name, which the table must leave out.
  status.servers.push_back(
      {{"server", "Gate"},
       {"logged_in", "false"},
       {"state", "idle"},
       {"piece", "old.mp4"},
       {"last_error", "login failed: refused by the recorder (user or password)"}});
  std::string table = StatusTable(status, 1003);
  // The blanks follow from the column widths: "Gate" is padded to 16 and "no" to 9, each with one
  // blank after it.
  EXPECT_NE(table.find("Gate             no        idle"), std::string::npos) << table;
  EXPECT_NE(table.find("login failed: refused by the recorder (user or password)"),
            std::string::npos);
  EXPECT_EQ(table.find("old.mp4"), std::string::npos);  // idle: no current piece
  EXPECT_EQ(table.find("not seem to be running"), std::string::npos);
  // The same status read 100 seconds after it was written is past the limit of 10, so the note
  // appears.
  table = StatusTable(status, 1100);
  EXPECT_NE(table.find("the status is 100 s old"), std::string::npos);
  // The time equals the update time, so the line about missing servers is tested without the note
  // on age.
  EXPECT_NE(StatusTable(StatusFile{1000, {}}, 1000).find("no server known"), std::string::npos);
}

}  // namespace
}  // namespace ctl
