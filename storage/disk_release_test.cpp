#include "storage/disk_release.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/testing/local_time.h"
#include "storage/testing/test_drives.h"

namespace storage {
namespace {

using platform::testing::LocalTime;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

TEST(DayFolderMidnight, OnlyEightDigitValidDatesAreDays) {
  EXPECT_EQ(DayFolderMidnight("D:\\_VIDEO_BACKUP_\\20130105"), LocalTime(2013, 1, 5));
  EXPECT_EQ(DayFolderMidnight("D:\\_VIDEO_BACKUP_\\20120229"), LocalTime(2012, 2, 29));
  for (const char* name :
       {"backup", "2013010", "201301050", "x20130105", "2013 105", "20131301", "20130001",
        "20130230", "20130100", "20130229", "00000101", "2013-1-5"}) {
    EXPECT_FALSE(DayFolderMidnight(std::string("D:\\_VIDEO_BACKUP_\\") + name)) << name;
  }
}

TEST(ChooseOldestDay, DayQualifiesTwoHoursAfterItsMidnight) {
  const std::vector<std::string> today = {"D:\\_VIDEO_BACKUP_\\20130105"};
  const struct {
    platform::CalendarTime now;
    int chosen;
  } cases[] = {
      {LocalTime(2013, 1, 5, 1, 30), -1},  // only today's folder at 01:30
      {LocalTime(2013, 1, 5, 1, 59, 59), -1}, {LocalTime(2013, 1, 5, 2, 0), 0},
      {LocalTime(2013, 1, 4, 23, 0), -1},  // a day still to come
      {LocalTime(2013, 1, 7, 12, 0), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseOldestDay(today, c.now), c.chosen) << c.now;
}

TEST(ChooseOldestDay, OldestWinsAndTheFirstMetBreaksTies) {
  const auto now = LocalTime(2013, 2, 1, 12);
  EXPECT_EQ(ChooseOldestDay({"D:\\_VIDEO_BACKUP_\\20130101", "E:\\_VIDEO_BACKUP_\\20121231"}, now),
            1);
  EXPECT_EQ(ChooseOldestDay({"C:\\_VIDEO_BACKUP_\\20130101", "D:\\_VIDEO_BACKUP_\\20130101"}, now),
            0);
  EXPECT_EQ(ChooseOldestDay({"D:\\_VIDEO_BACKUP_\\junk", "D:\\_VIDEO_BACKUP_\\20130101"}, now), 1);
  EXPECT_EQ(ChooseOldestDay({"D:\\_VIDEO_BACKUP_\\19991399"}, now), -1);
  EXPECT_EQ(ChooseOldestDay({}, now), -1);
}

TEST(ListSubdirectories, FullPathsOfFoldersOnly) {
  testing::TestDrives drives;
  drives.Add('D');
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130101/a.mp4");
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130102/a.mp4");
  drives.WriteFile('D', "_VIDEO_BACKUP_/note.txt");
  std::vector<std::string> list = {"stale"};
  ListSubdirectories("D:\\_VIDEO_BACKUP_", list);
  EXPECT_THAT(list,
              UnorderedElementsAre("D:\\_VIDEO_BACKUP_\\20130101", "D:\\_VIDEO_BACKUP_\\20130102"));
  ListSubdirectories("D:\\missing", list);
  EXPECT_TRUE(list.empty());
}

TEST(DeleteDirectoryTree, RemovesEverythingBelow) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130101/Shop/CH01/a.mp4", 4096);
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130101/Shop/CH02/b.mp4");
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130101/top.bin");
  fs::create_directories(d / "_VIDEO_BACKUP_" / "20130101" / "Empty");
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130102/Shop/CH01/c.mp4");
  std::vector<std::string> log;
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130101",
                                [&](const std::string& line) { log.push_back(line); }),
            1);
  EXPECT_FALSE(fs::exists(d / "_VIDEO_BACKUP_" / "20130101"));
  EXPECT_TRUE(fs::exists(d / "_VIDEO_BACKUP_" / "20130102" / "Shop" / "CH01" / "c.mp4"));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130101", {}), 0);
}

TEST(DeleteDirectoryTree, FileOpenForWritingKeepsItsFolders) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130101/Shop/CH02/done.mp4");
  fs::create_directories(d / "_VIDEO_BACKUP_" / "20130101" / "Shop" / "CH01");
  platform::File writing;
  ASSERT_TRUE(writing.Open("D:\\_VIDEO_BACKUP_\\20130101\\Shop\\CH01\\live.mp4",
                           platform::File::Mode::Create));
  std::vector<std::string> log;
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130101",
                                [&](const std::string& line) { log.push_back(line); }),
            0);
  EXPECT_TRUE(fs::exists(d / "_VIDEO_BACKUP_" / "20130101" / "Shop" / "CH01" / "live.mp4"));
  // What could go went.
  EXPECT_FALSE(fs::exists(d / "_VIDEO_BACKUP_" / "20130101" / "Shop" / "CH02"));
  EXPECT_THAT(log, ElementsAre("RemoveDirectory() Fail !",
                               "DeleteDirectory() D:\\_VIDEO_BACKUP_\\20130101\\Shop\\CH01 Fail !",
                               "RemoveDirectory() Fail !",
                               "DeleteDirectory() D:\\_VIDEO_BACKUP_\\20130101\\Shop Fail !",
                               "RemoveDirectory() Fail !"));
  // Once the writer is done, the day can go.
  writing.Close();
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130101", {}), 1);
  EXPECT_FALSE(fs::exists(d / "_VIDEO_BACKUP_" / "20130101"));
}

TEST(DeleteDirectoryTree, LinksAreRemovedWithoutFollowingThem) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  const fs::path outside = drives.Add('E');
  drives.WriteFile('E', "keep/precious.mp4");
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130101/Shop/CH01/a.mp4");
  fs::create_directory_symlink(outside / "keep",
                               d / "_VIDEO_BACKUP_" / "20130101" / "Shop" / "link");
  fs::create_directory_symlink(outside / "keep", d / "_VIDEO_BACKUP_" / "20130102");
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130101", {}), 1);
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130102", {}), 1);
  EXPECT_FALSE(fs::exists(d / "_VIDEO_BACKUP_" / "20130101"));
  EXPECT_FALSE(fs::is_symlink(d / "_VIDEO_BACKUP_" / "20130102"));
  EXPECT_TRUE(fs::exists(outside / "keep" / "precious.mp4"));
}

}  // namespace
}  // namespace storage
