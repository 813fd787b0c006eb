#include "storage/backup_file_name.h"

#include <gtest/gtest.h>

namespace storage {
namespace {

platform::CalendarTime Local(int year, int month, int day, int hour, int minute, int second) {
  platform::SYSTEMTIME st{};
  st.wYear = static_cast<platform::WORD>(year);
  st.wMonth = static_cast<platform::WORD>(month);
  st.wDay = static_cast<platform::WORD>(day);
  st.wHour = static_cast<platform::WORD>(hour);
  st.wMinute = static_cast<platform::WORD>(minute);
  st.wSecond = static_cast<platform::WORD>(second);
  return platform::SystemTimeToTime(st);
}

TEST(BackupFileName, FifthOfJanuary2013Segment) {
  const auto start = Local(2013, 1, 5, 8, 30, 0);
  const auto end = Local(2013, 1, 5, 9, 0, 0);
  EXPECT_EQ(DayText(start), "20130105");
  EXPECT_EQ(BackupFileName(start, end, 2, false), "20130105083000-20130105090000-2.mp4");
  EXPECT_EQ(BackupFileName(start, end, 2, true), "20130105083000-20130105090000-motion.mp4");
}

TEST(BackupFileName, TimesAreZeroPaddedAndMayCrossMidnight) {
  const auto start = Local(2012, 12, 31, 23, 59, 5);
  const auto end = Local(2013, 1, 1, 0, 0, 9);
  EXPECT_EQ(BackupFileName(start, end, 7, false), "20121231235905-20130101000009-7.mp4");
  EXPECT_EQ(BackupFileName(start, end, 7, true), "20121231235905-20130101000009-all.mp4");
  EXPECT_EQ(DayText(end), "20130101");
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
