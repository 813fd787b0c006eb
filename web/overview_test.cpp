/*
 * Checks the day count, the escaping of names in the JSON and the drive list. The first two tests
 * work on plain values; the drive test writes a Drives.ini into a temporary program folder, and
 * ReadDriveUse picks its map up from there.
 */
#include "web/overview.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/testing/test_folder.h"

namespace web {
namespace {

TEST(DaysBehindTest, CountsFromTheDayBeforeToday) {
  struct Case {
    const char* day;
    const char* today;
    std::optional<int> behind;
  };
  const Case cases[] = {
      {"2027-01-01", "2027-01-02", 0},  // yesterday: up to date
      {"2027-01-02", "2027-01-02", 0},  // today itself is never behind
      {"2026-12-25", "2027-01-02", 7},  // across the year
      {"2024-02-28", "2024-03-01", 1},  // leap day between
      {"2023-02-28", "2023-03-01", 0},
      {"", "2027-01-02", std::nullopt},
      {"2027-02-30", "2027-03-02", std::nullopt},
      {"2027-1-1", "2027-01-02", std::nullopt},
      {"2027-01-01x", "2027-01-02", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DaysBehind(c.day, c.today), c.behind) << c.day;
}

TEST(OverviewJsonTest, NamesCannotBreakOutOfTheirStrings) {
  engine::ServerStatus status;
  status.server = "Gate\"</script><b>";
  status.lastError = "bad\x01\xff";
  status.day = "2027-01-01";
  const std::string json = OverviewJson({status}, {}, 100, "2027-01-04");
  EXPECT_NE(json.find(R"("server":"Gate\"\u003c/script\u003e\u003cb\u003e")"), std::string::npos)
      << json;
  EXPECT_EQ(json.find('<'), std::string::npos) << json;
  EXPECT_EQ(json.find('\x01'), std::string::npos) << json;
  EXPECT_EQ(json.find('\xff'), std::string::npos) << json;
  // From 1 to 4 January is 3 days, less one for yesterday.
  EXPECT_NE(json.find(R"("daysBehind":2)"), std::string::npos) << json;
}

TEST(DriveUseTest, EveryMappedDriveWithItsVolume) {
  platform::testing::TestProgramFolder folder;
  // The file is there so that the folder for C exists; the one for D is never made, so one volume
  // query succeeds and the other fails.
  folder.Write("C/keep", "");
  folder.Write("Drives.ini",
               "[Drives]\nC=" + folder.Sub("C") + "\nD=" + folder.Sub("missing") + "\n");
  const auto drives = ReadDriveUse();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_TRUE(drives[0].present);
  EXPECT_GT(drives[0].totalBytes, 0u);
  EXPECT_LE(drives[0].freeBytes, drives[0].totalBytes);
  EXPECT_EQ(drives[1].letter, 'D');
  EXPECT_FALSE(drives[1].present);
}

}  // namespace
}  // namespace web
