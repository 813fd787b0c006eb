/*
 * Checks the naming of backup files in both directions with fixed local times, so the expected
 * names hold in whatever time zone the test runs. The parser is tested with one good name and a
 * list of near misses, and the record type words with known and unknown values.
 */
#include "storage/backup_file_name.h"

#include <gtest/gtest.h>

#include "platform/testing/local_time.h"

namespace storage {
namespace {

using platform::testing::LocalTime;

TEST(BackupFileName, FifthOfJanuary2013Segment) {
  const auto start = LocalTime(2013, 1, 5, 8, 30, 0);
  const auto end = LocalTime(2013, 1, 5, 9, 0, 0);
  EXPECT_EQ(DayText(start), "20130105");
  EXPECT_EQ(BackupFileName(start, end, 2, false), "20130105083000-20130105090000-2.mp4");
  EXPECT_EQ(BackupFileName(start, end, 2, true), "20130105083000-20130105090000-motion.mp4");
}

// 7 is not a known type: the number is kept in the name as it is, while the word falls back to
// "all".
TEST(BackupFileName, TimesAreZeroPaddedAndMayCrossMidnight) {
  const auto start = LocalTime(2012, 12, 31, 23, 59, 5);
  const auto end = LocalTime(2013, 1, 1, 0, 0, 9);
  EXPECT_EQ(BackupFileName(start, end, 7, false), "20121231235905-20130101000009-7.mp4");
  EXPECT_EQ(BackupFileName(start, end, 7, true), "20121231235905-20130101000009-all.mp4");
  EXPECT_EQ(DayText(end), "20130101");
}

TEST(ParseBackupFileName, ReadsBackWhatTheEngineNamedAndNothingElse) {
  const auto times = ParseBackupFileName("20121231235905-20130101000009-7.mp4");
  ASSERT_TRUE(times.has_value());
  EXPECT_EQ(times->start, LocalTime(2012, 12, 31, 23, 59, 5));
  EXPECT_EQ(times->end, LocalTime(2013, 1, 1, 0, 0, 9));
  EXPECT_EQ(times->recordType, 7);
  // Each differs from a good name in a small way. The word, the empty type and the 13-digit time
  // fail the checks of length and digits; "02", ".MP4" and 31 February pass those and fail when
  // the name is built again. With ".part" the type would be "2.mp4.", which is not all digits.
  const char* const others[] = {
      "20130105083000-20130105090000-motion.mp4", "20130105083000-20130105090000-02.mp4",
      "20130105083000-20130105090000-2.MP4",      "20130105083000-20130105090000-.mp4",
      "20130231083000-20130105090000-2.mp4",      "20130105083000-2013010509000-2.mp4",
      "20130105083000_20130105090000-2.mp4",      "2013010508300a-20130105090000-2.mp4",
      "20130105083000-20130105090000-2.mp4.part", "",
  };
  for (const char* name : others) EXPECT_EQ(ParseBackupFileName(name), std::nullopt) << name;
}

TEST(RecordTypeWord, WordsOfEveryValue) {
  const struct {
    int type;
    const char* word;
  } cases[] = {{0, "No Record"}, {1, "all"}, {2, "motion"}, {3, "sensor"}, {4, "a|m"},
               {5, "manual"},    {6, "all"}, {7, "all"},    {-1, "all"},   {255, "all"}};
  for (const auto& c : cases) EXPECT_STREQ(RecordTypeWord(c.type), c.word) << c.type;
}

}  // namespace
}  // namespace storage
