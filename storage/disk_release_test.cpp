/*
 * Covers the parts of a disk release: reading dates from folder names, choosing the oldest day,
 * listing folders and deleting trees. The deletion tests work on real temporary folders and check
 * both what has gone and what must remain. They include files still open for writing, links, names
 * with backslashes in them and a folder replaced while the deletion is inside it.
 */
#include "storage/disk_release.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
  // The names fail for different reasons: wrong length, a character that is no digit, or eight
  // digits that form no date. 20130229 fails because 2013 is no leap year, while 20120229 above is
  // accepted.
  for (const char* name :
       {"backup", "2013010", "201301050", "x20130105", "2013 105", "20131301", "20130001",
        "20130230", "20130100", "20130229", "00000101", "2013-1-5"}) {
    EXPECT_FALSE(DayFolderMidnight(std::string("D:\\_VIDEO_BACKUP_\\") + name)) << name;
  }
}

TEST(ChooseOldestDay, DayQualifiesTwoHoursAfterItsMidnight) {
  const std::vector<std::string> today = {"D:\\_VIDEO_BACKUP_\\20130105"};
  // The rows stand on both sides of the limit: at 01:59:59 the hours truncate to -1 and nothing is
  // chosen, at 02:00 they reach -2. A day still to come gives a positive number.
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
  // The drives play no part in the choice; the day one date earlier wins although it comes second.
  EXPECT_EQ(ChooseOldestDay({"D:\\_VIDEO_BACKUP_\\20130101", "E:\\_VIDEO_BACKUP_\\20121231"}, now),
            1);
  // Both days have the same number of hours, so the second does not replace the first.
  EXPECT_EQ(ChooseOldestDay({"C:\\_VIDEO_BACKUP_\\20130101", "D:\\_VIDEO_BACKUP_\\20130101"}, now),
            0);
  // The name that is no date is passed over but still counts as a position: the result indexes the
  // list as given.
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
  // The old entry shows that the list is cleared and not added to.
  std::vector<std::string> list = {"stale"};
  ListSubdirectories("D:\\_VIDEO_BACKUP_", list);
  // The order is left open because the listing follows the file system.
  EXPECT_THAT(list,
              UnorderedElementsAre("D:\\_VIDEO_BACKUP_\\20130101", "D:\\_VIDEO_BACKUP_\\20130102"));
  // A folder that cannot be listed leaves the list empty and not with the previous result.
  ListSubdirectories("D:\\missing", list);
  EXPECT_TRUE(list.empty());
}

TEST(DeleteDirectoryTree, RemovesEverythingBelow) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130101/Shop/CH01/a.mp4", 4096);
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130101/Shop/CH02/b.mp4");
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130101/top.bin");
  // A folder without files has to go as well, or the day folder could not be removed.
  fs::create_directories(d / "_VIDEO_BACKUP_" / "20130101" / "Empty");
  // The neighbouring day must outlive the deletion.
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130102/Shop/CH01/c.mp4");
  std::vector<std::string> log;
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130101",
                                [&](const std::string& line) { log.push_back(line); }),
            1);
  EXPECT_FALSE(fs::exists(d / "_VIDEO_BACKUP_" / "20130101"));
  EXPECT_TRUE(fs::exists(d / "_VIDEO_BACKUP_" / "20130102" / "Shop" / "CH01" / "c.mp4"));
  EXPECT_TRUE(log.empty());
  // The folder is gone now, so opening it fails and the result is 0. The empty callback is allowed
  // because log is tested before each call.
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130101", {}), 0);
}

TEST(DeleteDirectoryTree, FileOpenForWritingKeepsItsFolders) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130101/Shop/CH02/done.mp4");
  fs::create_directories(d / "_VIDEO_BACKUP_" / "20130101" / "Shop" / "CH01");
  platform::File writing;
  // While this file is open for writing it cannot be deleted, so CH01, Shop and the day all stay.
  ASSERT_TRUE(writing.Open("D:\\_VIDEO_BACKUP_\\20130101\\Shop\\CH01\\live.mp4",
                           platform::File::Mode::Create));
  std::vector<std::string> log;
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130101",
                                [&](const std::string& line) { log.push_back(line); }),
            0);
  EXPECT_TRUE(fs::exists(d / "_VIDEO_BACKUP_" / "20130101" / "Shop" / "CH01" / "live.mp4"));
  // What could go went.
  EXPECT_FALSE(fs::exists(d / "_VIDEO_BACKUP_" / "20130101" / "Shop" / "CH02"));
  // The lines run from the inside out. CH01 reports that it stays, then Shop's walk names CH01,
  // and the same repeats one level up. The day folder has no caller that would name it, so the
  // list ends with its own line, and live.mp4 itself is not mentioned.
  EXPECT_THAT(log, ElementsAre("RemoveDirectory() Fail !",
                               "DeleteDirectory() D:\\_VIDEO_BACKUP_\\20130101\\Shop\\CH01 Fail !",
                               "RemoveDirectory() Fail !",
                               "DeleteDirectory() D:\\_VIDEO_BACKUP_\\20130101\\Shop Fail !",
                               "RemoveDirectory() Fail !"));
  // Once the writer is done, the day can go.
  writing.Close();
  // A second run finishes what the first one left, so a failed release can simply be repeated.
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
  // This link stands in the place of a day folder itself, while the one above lies inside a day.
  // Here opening the folder fails, and the link is removed through its parent.
  fs::create_directory_symlink(outside / "keep", d / "_VIDEO_BACKUP_" / "20130102");
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130101", {}), 1);
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130102", {}), 1);
  EXPECT_FALSE(fs::exists(d / "_VIDEO_BACKUP_" / "20130101"));
  // is_symlink looks at the link itself; the folder it points at still exists and must do so.
  EXPECT_FALSE(fs::is_symlink(d / "_VIDEO_BACKUP_" / "20130102"));
  EXPECT_TRUE(fs::exists(outside / "keep" / "precious.mp4"));
}

// Names a Windows-form path would read as several levels: each leads out of
// the day when glued into a path, and each must go with the day itself.
TEST(DeleteDirectoryTree, HostileNamesStayInsideTheDay) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  const fs::path day = d / "_VIDEO_BACKUP_" / "20130101";
  const fs::path outside = d.parent_path() / "outside";
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130101/Shop/CH01/a.mp4");
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130102/Shop/CH01/keep.mp4");
  // On the host a backslash is an ordinary character, so each hostile entry is a single file
  // inside the day. Read as a Windows path, three times ".." climbs from the day past the backup
  // folder and the drive to the folder that holds outside.
  const struct {
    fs::path hostile;  // created inside the day
    fs::path target;   // what the name points at once read as a path
  } cases[] = {
      {day / "..\\..\\..\\outside\\victim.txt", outside / "victim.txt"},
      {day / "..\\20130102\\Shop\\CH01\\keep.mp4",
       day.parent_path() / "20130102/Shop/CH01/keep.mp4"},
      {day / "Shop" / "..\\..\\..\\..\\outside\\nested.txt", outside / "nested.txt"},
  };
  fs::create_directories(outside);
  for (const auto& c : cases) {
    // An output stream creates a file but no folders, so outside had to be made first.
    std::ofstream(c.target) << "precious";
    std::ofstream(c.hostile) << "hostile";
  }
  // A folder whose name leads out, with a file of the same name as one
  // outside.
  fs::create_directories(day / "..\\..\\..\\outside");
  // The walk has to enter this folder by its real name. A path put together from text would lead
  // to the real outside folder and delete victim.txt there.
  std::ofstream(day / "..\\..\\..\\outside" / "victim.txt") << "hostile";

  // A result of 1 also requires that the hostile entries themselves were removed, since any left
  // over would keep the day folder.
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130101", {}), 1);
  EXPECT_FALSE(fs::exists(day));
  for (const auto& c : cases) {
    EXPECT_TRUE(fs::exists(c.target)) << c.target;
  }
  EXPECT_TRUE(fs::exists(outside));
}

// A folder of the day is swapped for a link to another place while the
// release is inside it: the walk goes on in the folder it opened and
// never reaches the place the link points at.
TEST(DeleteDirectoryTree, AFolderSwappedForALinkDuringTheWalk) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  const fs::path outside = drives.Add('E');
  const fs::path shop = d / "_VIDEO_BACKUP_" / "20130101" / "Shop";
  // Both places have the same channel names, so a walk that looked its folders up by path after
  // the swap would find victim.mp4 and delete it.
  for (const char* channel : {"CH01", "CH02"}) {
    drives.WriteFile('D', std::string("_VIDEO_BACKUP_/20130101/Shop/") + channel + "/done.mp4");
    drives.WriteFile('E', std::string(channel) + "/victim.mp4");
  }
  // Files being written make the walk log while it is inside Shop.
  platform::File writing[2];
  // Both channels hold an open file, so whichever is visited first fails and logs, with the other
  // one still ahead.
  ASSERT_TRUE(writing[0].Open("D:\\_VIDEO_BACKUP_\\20130101\\Shop\\CH01\\live.mp4",
                              platform::File::Mode::Create));
  ASSERT_TRUE(writing[1].Open("D:\\_VIDEO_BACKUP_\\20130101\\Shop\\CH02\\live.mp4",
                              platform::File::Mode::Create));
  bool swapped = false;
  // The first line is logged when a channel folder cannot be removed, and at that moment Shop is
  // still open in the walk.
  const LogCallback swapOnFirstLine = [&](const std::string&) {
    // The swap must happen once: a later line would rename the link in place of the folder.
    if (swapped) return;
    swapped = true;
    fs::rename(shop, shop.parent_path() / "Shop.moved");
    fs::create_directory_symlink(outside, shop);
  };
  // The open files keep their channel folders, so the result is 0 whatever the swap does.
  EXPECT_EQ(DeleteDirectoryTree("D:\\_VIDEO_BACKUP_\\20130101", swapOnFirstLine), 0);
  // Without this check the test would also pass if nothing had been logged and no swap had taken
  // place.
  ASSERT_TRUE(swapped);
  for (const char* channel : {"CH01", "CH02"}) {
    EXPECT_TRUE(fs::exists(outside / channel / "victim.mp4")) << channel;
  }
  // The folder that was opened was emptied as far as it could be.
  const fs::path moved = shop.parent_path() / "Shop.moved";
  for (const char* channel : {"CH01", "CH02"}) {
    EXPECT_TRUE(fs::exists(moved / channel / "live.mp4")) << channel;
    // done.mp4 is gone from both channels, including the one visited after the swap, so the walk
    // did go on in the renamed folder.
    EXPECT_FALSE(fs::exists(moved / channel / "done.mp4")) << channel;
  }
}

}  // namespace
}  // namespace storage
