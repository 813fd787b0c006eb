#include "storage/storage_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/testing/local_time.h"
#include "storage/directory_path.h"
#include "storage/testing/test_drives.h"

namespace storage {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;

constexpr std::uint64_t kGiB = 1ULL << 30;

using platform::testing::LocalTime;

int Index(char letter) {
  return letter - 'C';
}

// A manager over the drives of a TestDrives map, with the log captured, the
// clock fixed, the alarm recorded and, when asked, free space injected.
class StorageManagerTest : public ::testing::Test {
 protected:
  using FreeSpaceFunction = std::function<int(std::string_view, std::uint64_t&)>;

  StorageManager& Make(FreeSpaceFunction freeSpace = {}) {
    StorageEnvironment environment = StorageEnvironment::System();
    environment.now = [this] { return now; };
    environment.beep = [this](platform::DWORD frequency, platform::DWORD duration) {
      beeps.emplace_back(frequency, duration);
    };
    if (freeSpace) environment.freeSpace = std::move(freeSpace);
    environment.released = [this](const std::string& day, const std::string& path) {
      released.push_back(day + " " + path);
    };
    StorageTiming timing;
    timing.beepPauseMs = 1;
    storage = std::make_unique<StorageManager>(
        [this](const std::string& line) { log.push_back(line); }, timing, std::move(environment));
    storage->DetectFixedDrives();
    return *storage;
  }

  // Injected free space: a fixed value per root; unknown roots fail.
  static FreeSpaceFunction FixedFree(const std::map<std::string, std::uint64_t>& free) {
    // The map is captured by copy because callers pass a temporary that is gone before the manager
    // measures.
    return [free](std::string_view root, std::uint64_t& bytes) {
      auto it = free.find(std::string(root));
      if (it == free.end()) return -1;
      bytes = it->second;
      return 0;
    };
  }

  fs::path Day(char letter, const std::string& day) {
    return drives.Folder(letter) / "_VIDEO_BACKUP_" / day;
  }
  // Puts a file two levels below the day, so a release has to delete a whole tree and not just an
  // empty folder.
  void AddDay(char letter, const std::string& day) {
    drives.WriteFile(letter, "_VIDEO_BACKUP_/" + day + "/Shop/CH01/a.mp4");
  }

  testing::TestDrives drives;
  platform::CalendarTime now = LocalTime(2013, 2, 1, 12);
  std::vector<std::pair<platform::DWORD, platform::DWORD>> beeps;
  std::vector<std::string> log;
  std::vector<std::string> released;  // "day path" of each release told
  std::unique_ptr<StorageManager> storage;
};

TEST_F(StorageManagerTest, FourGibibytesExactlyIsRoom) {
  drives.Add('C');
  drives.Add('D');
  // D reports 0 bytes throughout, so the answer depends on C alone. The last case is the largest
  // 64-bit value, which would turn negative if it were treated as signed.
  const struct {
    std::uint64_t freeOnC;
    int found;
  } cases[] = {{4294967296ULL, 0}, {4294967295ULL, -1}, {0, -1}, {~0ULL, 0}};
  for (const auto& c : cases) {
    StorageManager& s = Make(FixedFree({{"C:", c.freeOnC}, {"D:", 0}}));
    s.SetDriveEnabled(Index('C'), true);
    s.SetDriveEnabled(Index('D'), true);
    EXPECT_EQ(s.FindDriveWithRoom(), c.found) << c.freeOnC;
  }
}

TEST_F(StorageManagerTest, FindSkipsDrivesNotBothPresentAndEnabled) {
  drives.Add('C');
  drives.Add('D');
  // E has 10 GiB in the map but is not added as a drive, so only its missing presence can rule it
  // out.
  StorageManager& s = Make(FixedFree({{"C:", 10 * kGiB}, {"D:", 10 * kGiB}, {"E:", 10 * kGiB}}));
  EXPECT_EQ(s.FindDriveWithRoom(), -1);  // nothing enabled
  s.SetDriveEnabled(Index('E'), true);   // enabled but absent
  EXPECT_EQ(s.FindDriveWithRoom(), -1);
  s.SetDriveEnabled(Index('D'), true);
  EXPECT_EQ(s.FindDriveWithRoom(), Index('D'));
}

TEST_F(StorageManagerTest, DirectoryGoesToTheFirstEnabledDriveWithRoom) {
  drives.Add('C');
  drives.Add('D');
  // C has 3 GiB, less than the 4 GiB needed, so the search moves on to D.
  StorageManager& s = Make(FixedFree({{"C:", 3 * kGiB}, {"D:", 10 * kGiB}}));
  s.SetDriveEnabled(Index('C'), true);
  s.SetDriveEnabled(Index('D'), true);
  std::string directory;
  // The time 8:30 leaves no trace in the path; only the date becomes a folder name.
  ASSERT_EQ(s.GetBackupDirectory(LocalTime(2013, 1, 5, 8, 30), "Shop", "CH01", directory),
            kDirectoryReady);
  EXPECT_EQ(directory, "D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01\\");
  EXPECT_FALSE(fs::exists(Day('D', "20130105")));  // not created here
}

TEST_F(StorageManagerTest, NamesFromTheRecorderStayInsideTheTree) {
  drives.Add('D');
  StorageManager& s = Make(FixedFree({{"D:", 10 * kGiB}}));
  s.SetDriveEnabled(Index('D'), true);
  std::string directory;
  ASSERT_EQ(s.GetBackupDirectory(LocalTime(2013, 1, 5), "Sh/op", "..\\..\\..", directory),
            kDirectoryReady);
  // The separators appear as %2F and %5C and the last two dots as %2E, so each name stays one
  // level and cannot climb out of the day folder.
  EXPECT_EQ(directory, "D:\\_VIDEO_BACKUP_\\20130105\\Sh%2Fop\\..%5C..%5C%2E%2E\\");
}

TEST_F(StorageManagerTest, OnTmpfsVolumesTheDirectoryLandsOnTheDriveWithRoom) {
  if (!testing::TestDrives::CanMount()) GTEST_SKIP() << "needs root to mount tmpfs";
  drives.Add('C', "fixed", 3 * kGiB);
  drives.Add('D', "fixed", 10 * kGiB);
  // No function is passed, so the sizes of the mounted volumes themselves decide.
  StorageManager& s = Make();
  s.SetDriveEnabled(Index('C'), true);
  s.SetDriveEnabled(Index('D'), true);
  std::string directory;
  ASSERT_EQ(s.GetBackupDirectory(LocalTime(2013, 1, 5), "Shop", "CH01", directory),
            kDirectoryReady);
  EXPECT_EQ(directory, "D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01\\");
}

TEST_F(StorageManagerTest, AFailedMeasurementStopsTheSearchWithStatus4) {
  if (!testing::TestDrives::CanMount()) GTEST_SKIP() << "needs root to mount tmpfs";
  drives.Add('C', "fixed", 3 * kGiB);
  drives.Add('D', "fixed", 3 * kGiB);
  drives.Add('E', "fixed", 10 * kGiB);
  StorageManager& s = Make();
  for (char letter : {'C', 'D', 'E'}) s.SetDriveEnabled(Index(letter), true);
  // Changed after Make, since detection would not have marked a cdrom drive as present. C is too
  // small, D then fails with -1, and E is not tried despite its 10 GiB.
  drives.SetType('D', "cdrom");  // still in the table, but its query now fails
  AddDay('C', "20130101");
  // The marker text shows that a failed request does not write to directory.
  std::string directory = "unchanged";
  EXPECT_EQ(s.GetBackupDirectory(LocalTime(2013, 1, 5), "Shop", "CH01", directory), kDiskError);
  EXPECT_EQ(directory, "unchanged");
  EXPECT_TRUE(fs::exists(Day('C', "20130101")));  // nothing released
  EXPECT_EQ(s.FindDriveWithRoom(), -2);
}

TEST_F(StorageManagerTest, StopPolicySoundsSevenBeepsAndDeletesNothing) {
  drives.Add('D');
  AddDay('D', "20130101");
  StorageManager& s = Make(FixedFree({{"D:", kGiB}}));
  s.SetDriveEnabled(Index('D'), true);
  s.SetDiskFullPolicy(1);
  std::string directory;
  EXPECT_EQ(s.GetBackupDirectory(LocalTime(2013, 1, 5), "Shop", "CH01", directory), kDiskFullAlarm);
  // Seven equal pairs of 1000 Hz and 1000 ms, recorded by the fixture instead of being sounded.
  EXPECT_EQ(beeps, (std::vector<std::pair<platform::DWORD, platform::DWORD>>(7, {1000, 1000})));
  EXPECT_TRUE(fs::exists(Day('D', "20130101")));
  EXPECT_TRUE(log.empty());

  // Any policy other than 0 stops; no drive enabled at all is no room too.
  beeps.clear();
  // With no drive enabled the search returns -1, the same as for full drives, so the policy
  // decides here too.
  s.SetDriveEnabled(Index('D'), false);
  s.SetDiskFullPolicy(7);
  EXPECT_EQ(s.GetBackupDirectory(LocalTime(2013, 1, 5), "Shop", "CH01", directory), kDiskFullAlarm);
  EXPECT_EQ(beeps.size(), 7u);
}

TEST_F(StorageManagerTest, ReleasePolicyWithNothingToReleaseGivesStatus2) {
  drives.Add('D');
  StorageManager& s = Make();
  std::string directory;
  EXPECT_EQ(s.GetBackupDirectory(LocalTime(2013, 1, 5), "Shop", "CH01", directory), kReleaseFailed);
  EXPECT_TRUE(released.empty());
  EXPECT_THAT(log, ElementsAre(" No directory for release !"));
  EXPECT_TRUE(beeps.empty());
}

TEST_F(StorageManagerTest, ReleaseTakesTheOldestDayAcrossDrives) {
  drives.Add('D');
  drives.Add('E');
  AddDay('D', "20130101");
  AddDay('E', "20121231");
  StorageManager& s = Make();
  s.SetDriveEnabled(Index('D'), true);
  s.SetDriveEnabled(Index('E'), true);
  std::string root;
  EXPECT_EQ(s.ReleaseOldestDay(root), 1);
  EXPECT_EQ(root, "E:");
  EXPECT_FALSE(fs::exists(Day('E', "20121231")));
  EXPECT_TRUE(fs::exists(Day('D', "20130101")));
  EXPECT_THAT(log, ElementsAre("Release Disk (E:\\_VIDEO_BACKUP_\\20121231) Successfully."));
  EXPECT_THAT(released, ElementsAre("20121231 E:\\_VIDEO_BACKUP_\\20121231"));
}

TEST_F(StorageManagerTest, ReleasePrefersDaysCopiedElsewhereAndSaysWhenItCannot) {
  drives.Add('D');
  for (const char* day : {"20121230", "20121231", "20130101"}) AddDay('D', day);
  StorageManager& s = Make();
  s.SetDriveEnabled(Index('D'), true);
  // The check refers to this set by reference, so the set has to live as long as the manager may
  // ask.
  std::set<std::string> copied = {"20121231"};
  s.SetDayCopiedCheck([&](const std::string& day) { return copied.count(day) != 0; });
  std::string root;
  // The older day waits for its copy; the copied one goes first.
  EXPECT_EQ(s.ReleaseOldestDay(root), 1);
  EXPECT_TRUE(fs::exists(Day('D', "20121230")));
  EXPECT_FALSE(fs::exists(Day('D', "20121231")));
  EXPECT_THAT(log, ElementsAre("Release Disk (D:\\_VIDEO_BACKUP_\\20121231) Successfully."));

  // No copied day left: the oldest goes all the same, and the log says so.
  log.clear();
  // Neither remaining day is in the set, so the list of copied days is empty and the choice falls
  // back to all candidates. 20121230 is the oldest of them.
  EXPECT_EQ(s.ReleaseOldestDay(root), 1);
  EXPECT_FALSE(fs::exists(Day('D', "20121230")));
  EXPECT_THAT(log, ElementsAre("Release Disk (D:\\_VIDEO_BACKUP_\\20121230) Before Its Offsite "
                               "Copy Was Complete.",
                               "Release Disk (D:\\_VIDEO_BACKUP_\\20121230) Successfully."));
}

TEST_F(StorageManagerTest, TheSameDayGoesFromCBeforeD) {
  drives.Add('C');
  drives.Add('D');
  AddDay('C', "20130101");
  AddDay('D', "20130101");
  StorageManager& s = Make();
  s.SetDriveEnabled(Index('C'), true);
  s.SetDriveEnabled(Index('D'), true);
  std::string root;
  // Both folders have the same date, and candidates are listed from C to Z; the tie goes to the
  // first.
  EXPECT_EQ(s.ReleaseOldestDay(root), 1);
  EXPECT_EQ(root, "C:");
  EXPECT_FALSE(fs::exists(Day('C', "20130101")));
  EXPECT_TRUE(fs::exists(Day('D', "20130101")));
  EXPECT_EQ(s.ReleaseOldestDay(root), 1);
  EXPECT_EQ(root, "D:");
}

TEST_F(StorageManagerTest, TodayAtHalfPastOneIsNotReleased) {
  drives.Add('D');
  AddDay('D', "20130105");
  // The folder's own day began only 90 minutes earlier, so it does not qualify yet.
  now = LocalTime(2013, 1, 5, 1, 30);
  StorageManager& s = Make();
  s.SetDriveEnabled(Index('D'), true);
  // root is written only after a folder has been chosen, so the marker must survive.
  std::string root = "unchanged";
  EXPECT_EQ(s.ReleaseOldestDay(root), 0);
  EXPECT_EQ(root, "unchanged");
  EXPECT_THAT(log, ElementsAre(" No directory for release !"));
  EXPECT_TRUE(fs::exists(Day('D', "20130105")));
}

TEST_F(StorageManagerTest, DisabledDrivesAndUndatedFoldersAreNeverReleased) {
  drives.Add('C');
  drives.Add('D');
  AddDay('C', "20100101");  // the oldest, on a disabled drive
  AddDay('D', "backup");
  // Eight digits, but month 13 is no date.
  AddDay('D', "20131301");
  // Only seven digits.
  AddDay('D', "0000000");
  AddDay('D', "20130101");
  StorageManager& s = Make();
  s.SetDriveEnabled(Index('D'), true);
  std::vector<std::string> days;
  s.ListDayDirectories(days);
  // The listing does not filter by date, so all four folders on D count. The one on C is missing
  // because C is disabled.
  EXPECT_EQ(days.size(), 4u);
  EXPECT_THAT(days, Contains("D:\\_VIDEO_BACKUP_\\20130101"));
  std::string root;
  EXPECT_EQ(s.ReleaseOldestDay(root), 1);
  EXPECT_FALSE(fs::exists(Day('D', "20130101")));
  // Only undated names are left on D, and they do not become candidates.
  EXPECT_EQ(s.ReleaseOldestDay(root), 0);
  for (const char* kept : {"backup", "20131301", "0000000"}) {
    EXPECT_TRUE(fs::exists(Day('D', kept))) << kept;
  }
  EXPECT_TRUE(fs::exists(Day('C', "20100101")));
  EXPECT_EQ(log.back(), " No directory for release !");
}

TEST_F(StorageManagerTest, ADayWithAFileBeingWrittenIsNotReleased) {
  drives.Add('D');
  AddDay('D', "20130101");
  StorageManager& s = Make(FixedFree({{"D:", kGiB}}));
  s.SetDriveEnabled(Index('D'), true);
  // Stays open to the end of the test, so the release meets a file that is still being written.
  platform::File writing;
  ASSERT_TRUE(writing.Open("D:\\_VIDEO_BACKUP_\\20130101\\Shop\\CH01\\b.mp4",
                           platform::File::Mode::Create));
  std::string directory;
  // The day is chosen but its deletion fails, which ends the request at once; there is no second
  // attempt with another folder.
  EXPECT_EQ(s.GetBackupDirectory(LocalTime(2013, 2, 1), "Shop", "CH01", directory), kReleaseFailed);
  EXPECT_TRUE(fs::exists(Day('D', "20130101") / "Shop" / "CH01" / "b.mp4"));
  // This line comes from the deletion itself, which gets the manager's log callback. The manager
  // adds its own result after it.
  EXPECT_THAT(log, Contains("RemoveDirectory() Fail !"));
  EXPECT_EQ(log.back(), "Release Disk (D:\\_VIDEO_BACKUP_\\20130101) Fail.");
}

TEST_F(StorageManagerTest, AReleasedDriveThatThenHasRoomReceivesTheDirectory) {
  if (!testing::TestDrives::CanMount()) GTEST_SKIP() << "needs root to mount tmpfs";
  drives.Add('C', "fixed", 3 * kGiB);               // enabled, full, nothing to release
  drives.Add('D', "fixed", 4 * kGiB + (32 << 20));  // full until its old day goes
  // The 64 MiB file leaves D with 4 GiB - 32 MiB, just too little. Once it is deleted, 4 GiB + 32
  // MiB are free and D has room.
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130101/Shop/CH01/a.mp4", 64 << 20);
  StorageManager& s = Make();
  s.SetDriveEnabled(Index('C'), true);
  s.SetDriveEnabled(Index('D'), true);
  ASSERT_EQ(s.FindDriveWithRoom(), -1);
  std::string directory;
  ASSERT_EQ(s.GetBackupDirectory(LocalTime(2013, 2, 1), "Shop", "CH01", directory),
            kDirectoryReady);
  EXPECT_EQ(directory, "D:\\_VIDEO_BACKUP_\\20130201\\Shop\\CH01\\");
  EXPECT_FALSE(fs::exists(Day('D', "20130101")));
  EXPECT_THAT(log, ElementsAre("Release Disk (D:\\_VIDEO_BACKUP_\\20130101) Successfully."));
}

TEST_F(StorageManagerTest, ReleasesGoOnUntilTheReleasedDriveHasRoom) {
  drives.Add('D');
  for (const char* day : {"20130101", "20130102", "20130103"}) AddDay('D', day);
  // Room once two days are gone.
  StorageManager& s = Make([this](std::string_view, std::uint64_t& bytes) {
    // The search and the check after the first release both see 1 GiB, because 20130102 still
    // exists. After the second release the answer is 5 GiB, and the loop stops with 20130103
    // untouched.
    bytes = fs::exists(Day('D', "20130102")) ? kGiB : 5 * kGiB;
    return 0;
  });
  s.SetDriveEnabled(Index('D'), true);
  std::string directory;
  ASSERT_EQ(s.GetBackupDirectory(LocalTime(2013, 2, 1), "Shop", "CH01", directory),
            kDirectoryReady);
  EXPECT_EQ(directory, "D:\\_VIDEO_BACKUP_\\20130201\\Shop\\CH01\\");
  EXPECT_FALSE(fs::exists(Day('D', "20130101")));
  EXPECT_FALSE(fs::exists(Day('D', "20130102")));
  EXPECT_TRUE(fs::exists(Day('D', "20130103")));
}

// Downloads writing at once run D low together. A release on D after a
// download started made the room it ran out of, and it goes back to D
// without another; one that started after the release needs its own.
TEST_F(StorageManagerTest, ALowDriveReleasedSinceTheDownloadStartedTakesItAgain) {
  const struct {
    bool startedAfterRelease;
    bool secondDayStays;
  } cases[] = {{false, true}, {true, false}};
  drives.Add('D');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startedAfterRelease ? "started after the release" : "started before it");
    for (const char* day : {"20130101", "20130102"}) AddDay('D', day);
    // D reads as low while both days are there; either release makes room.
    StorageManager& s = Make([this](std::string_view, std::uint64_t& bytes) {
      const bool both = fs::exists(Day('D', "20130101")) && fs::exists(Day('D', "20130102"));
      bytes = both ? kGiB : 5 * kGiB;
      return 0;
    });
    s.SetDriveEnabled(Index('D'), true);
    std::uint64_t mark = s.ReleaseMark();
    std::string directory;
    ASSERT_EQ(s.GetBackupDirectory(LocalTime(2013, 2, 1), "Shop", "CH01", directory),
              kDirectoryReady);
    ASSERT_FALSE(fs::exists(Day('D', "20130101")));
    if (c.startedAfterRelease) mark = s.ReleaseMark();
    std::string root;
    EXPECT_EQ(s.MakeRoomAfterLowDisk("D:", mark, &root), kDirectoryReady);
    EXPECT_EQ(root, "D:");
    EXPECT_EQ(fs::exists(Day('D', "20130102")), c.secondDayStays);
  }
}

TEST_F(StorageManagerTest, ReleasedDriveWhoseMeasurementFailsGivesStatus3) {
  drives.Add('D');
  AddDay('D', "20130101");
  int calls = 0;
  StorageManager& s = Make([&calls](std::string_view, std::uint64_t& bytes) {
    bytes = 0;
    // The first call is the search, which succeeds with 0 bytes and so finds no room. The second
    // is the check after the release, and it fails.
    return ++calls == 1 ? 0 : -1;
  });
  s.SetDriveEnabled(Index('D'), true);
  std::string directory;
  EXPECT_EQ(s.GetBackupDirectory(LocalTime(2013, 2, 1), "Shop", "CH01", directory),
            kReleasedDriveFailed);
  // The day is gone although the request failed, as the drive is measured after the deletion.
  EXPECT_FALSE(fs::exists(Day('D', "20130101")));
}

TEST_F(StorageManagerTest, TwentyReleasesWithoutRoomGiveStatus4) {
  drives.Add('D');
  // One day more than kMaxReleases, so exactly the youngest must remain.
  for (int day = 1; day <= 21; ++day) {
    // Days below 10 get a leading zero: day 1 becomes "20130101".
    AddDay('D', "201301" + std::string(day < 10 ? "0" : "") + std::to_string(day));
  }
  StorageManager& s = Make(FixedFree({{"D:", kGiB}}));
  s.SetDriveEnabled(Index('D'), true);
  std::string directory;
  EXPECT_EQ(s.GetBackupDirectory(LocalTime(2013, 2, 1), "Shop", "CH01", directory), kDiskError);
  std::vector<std::string> left;
  s.ListDayDirectories(left);
  EXPECT_THAT(left, ElementsAre("D:\\_VIDEO_BACKUP_\\20130121"));
  // Each successful release writes one line, and there is no copied check that could add others.
  EXPECT_EQ(log.size(), 20u);
}

TEST_F(StorageManagerTest, AFileOnAPresentButDisabledDriveCountsAsBackedUp) {
  drives.Add('C');
  drives.Add('D');
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130105/Shop/CH01/20130105083000-20130105090000-2.mp4");
  StorageManager& s = Make();
  // D is present but stays disabled; the lookup asks only for presence and still finds its file.
  s.SetDriveEnabled(Index('C'), true);
  drives.Add('E');  // mapped after detection: not present in the table
  drives.WriteFile('E', "_VIDEO_BACKUP_/20130105/Shop/CH01/other.mp4");
  const auto day = LocalTime(2013, 1, 5, 8, 30);
  EXPECT_TRUE(s.BackupFileExists(day, "Shop", "CH01", "20130105083000-20130105090000-2.mp4"));
  EXPECT_FALSE(s.BackupFileExists(day, "Shop", "CH02", "20130105083000-20130105090000-2.mp4"));
  EXPECT_FALSE(s.BackupFileExists(LocalTime(2013, 1, 6), "Shop", "CH01",
                                  "20130105083000-20130105090000-2.mp4"));
  // This file exists on E alone, which was mapped too late to be marked present.
  EXPECT_FALSE(s.BackupFileExists(day, "Shop", "CH01", "other.mp4"));
}

TEST_F(StorageManagerTest, ExistenceUsesTheSameNamesAsTheDirectory) {
  drives.Add('D');
  StorageManager& s = Make(FixedFree({{"D:", 10 * kGiB}}));
  s.SetDriveEnabled(Index('D'), true);
  std::string directory;
  ASSERT_EQ(s.GetBackupDirectory(LocalTime(2013, 1, 5), "Shop:1", "CH?", directory),
            kDirectoryReady);
  // Written under the converted names, with ":" as %3A and "?" as %3F. Both checks below must
  // reach this same file, one by the returned path and one by the original names.
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130105/Shop%3A1/CH%3F/x.mp4");
  EXPECT_TRUE(platform::FileExists(directory + "x.mp4"));
  EXPECT_TRUE(s.BackupFileExists(LocalTime(2013, 1, 5), "Shop:1", "CH?", "x.mp4"));
}

// Stores a piece the way the worker does and says whether it was new.
bool StorePiece(StorageManager& s, platform::CalendarTime day, const std::string& server,
                const std::string& channel, const std::string& content) {
  const std::string file = "20130105083000-20130105090000-2.mp4";
  // Asked before anything is written, so if two names shared a folder, the second piece would be
  // reported here as already stored.
  if (s.BackupFileExists(day, server, channel, file)) return false;
  std::string directory;
  if (s.GetBackupDirectory(day, server, channel, directory) != kDirectoryReady) return false;
  // GetBackupDirectory only composes the path, so the folders have to be made before the file can
  // be opened.
  if (!platform::DirectoryExists(directory)) CreateDirectoryPath(directory);
  platform::File piece;
  // Counts as stored only when open, write and close all succeed; a failed open skips the rest.
  return piece.Open(directory + file, platform::File::Mode::CreateNew) &&
         piece.Write(content.data(), content.size()) && piece.Close();
}

// Names that shared one folder: a piece of one counted as already stored
// for the other, which was then never downloaded.
TEST_F(StorageManagerTest, DifferentNamesKeepTheirPiecesApart) {
  drives.Add('D');
  StorageManager& s = Make(FixedFree({{"D:", 10 * kGiB}}));
  s.SetDriveEnabled(Index('D'), true);
  const auto day = LocalTime(2013, 1, 5);
  // The names differ in letter case, in a single character such as "/", ":" or "_", or in their
  // dots, and one channel is empty.
  const std::pair<std::string, std::string> names[] = {
      {"Shop", "cam"}, {"Shop", "CAM"}, {"Shop", "Cam"},  {"Shop", "a/b"},
      {"Shop", "a:b"}, {"Shop", "a_b"}, {"Shop", "."},    {"Shop", ".."},
      {"Shop", "..."}, {"Shop", "_"},   {"Shop", ""},     {"Shop", "a."},
      {"Shop", "a"},   {"shop", "cam"}, {"Sh/op", "cam"}, {"Sh:op", "cam"}};
  // Gives each piece its own content, for example "Shop|cam", so a piece found in the wrong folder
  // can be recognised.
  const auto tag = [](const std::string& server, const std::string& channel) {
    std::string text = server;
    text += '|';
    return text + channel;
  };
  for (const auto& [server, channel] : names) {
    EXPECT_TRUE(StorePiece(s, day, server, channel, tag(server, channel)))
        << server << " / " << channel << " found stored already";
  }
  // Each piece is where its own names lead, and only there.
  std::set<fs::path> folders;
  // A second pass after all pieces are stored, so one that was overwritten by a later name would
  // show the wrong content.
  for (const auto& [server, channel] : names) {
    const std::string file = "20130105083000-20130105090000-2.mp4";
    EXPECT_TRUE(s.BackupFileExists(day, server, channel, file)) << server << " / " << channel;
    std::string directory;
    ASSERT_EQ(s.GetBackupDirectory(day, server, channel, directory), kDirectoryReady);
    const fs::path host = platform::MapPath(directory + file);
    std::ifstream in(host);
    std::string content;
    // One line is the whole content, since no tag contains a line break.
    std::getline(in, content);
    EXPECT_EQ(content, tag(server, channel)) << host;
    // The insertion reports false when the folder is already in the set, that is, when two pairs
    // of names lead to the same place.
    EXPECT_TRUE(folders.insert(host.parent_path()).second) << host;
  }
}

TEST_F(StorageManagerTest, ExistenceFollowsNoLink) {
  drives.Add('D');
  const fs::path outside = drives.Add('E');
  drives.WriteFile('E', "CH01/20130105083000-20130105090000-2.mp4");
  fs::create_directories(Day('D', "20130105") / "Shop");
  // The wanted file can be reached through this link, so the lookup would succeed if it followed
  // links at the channel level.
  fs::create_directory_symlink(outside / "CH01", Day('D', "20130105") / "Shop" / "CH01");
  StorageManager& s = Make();
  EXPECT_FALSE(s.BackupFileExists(LocalTime(2013, 1, 5), "Shop", "CH01",
                                  "20130105083000-20130105090000-2.mp4"));
}

// A day folder's name that leads out of the tree once read as a path, and a
// day folder that is a link: neither is released, nothing outside goes.
TEST_F(StorageManagerTest, ReleaseNeverLeavesTheTree) {
  const fs::path d = drives.Add('D');
  // Lies beside the folder of D, outside anything the manager should reach.
  const fs::path outside = d.parent_path() / "outside";
  drives.WriteFile('D', "../outside/20120101/Shop/CH01/precious.mp4");
  drives.WriteFile('D', "../outside/20120102/Shop/CH01/precious.mp4");
  // On the host the backslashes are ordinary characters, so this is a single folder directly below
  // the backup folder. Put into a drive path, its name would read as two steps up and into
  // "outside".
  drives.WriteFile('D', "_VIDEO_BACKUP_/..\\..\\outside\\20120101/Shop/CH01/a.mp4");
  // The link has a valid date for a name, so the name check alone would not keep it from being
  // released.
  fs::create_directory_symlink(outside / "20120102", Day('D', "20120102"));
  AddDay('D', "20130101");
  StorageManager& s = Make();
  s.SetDriveEnabled(Index('D'), true);
  std::vector<std::string> days;
  s.ListDayDirectories(days);
  // The listing drops the name with backslashes, and the link is not taken for a directory.
  EXPECT_THAT(days, ElementsAre("D:\\_VIDEO_BACKUP_\\20130101"));
  std::string root;
  // Both kept entries carry dates from 2012. Had either been a candidate, it would have been older
  // than 20130101 and gone first.
  EXPECT_EQ(s.ReleaseOldestDay(root), 1);
  EXPECT_FALSE(fs::exists(Day('D', "20130101")));
  EXPECT_EQ(s.ReleaseOldestDay(root), 0);
  EXPECT_EQ(log.back(), " No directory for release !");
  EXPECT_TRUE(fs::exists(outside / "20120101/Shop/CH01/precious.mp4"));
  EXPECT_TRUE(fs::exists(outside / "20120102/Shop/CH01/precious.mp4"));
}

// Real full drives: the day a pass holds keeps its pieces, also when it is
// the only day left to release; the request then fails as on a full disk.
TEST_F(StorageManagerTest, AHeldDayIsNeverReleased) {
  if (!testing::TestDrives::CanMount()) GTEST_SKIP() << "needs root to mount tmpfs";
  // A volume of 16 MiB can never offer 4 GiB, so no release makes room and the request keeps
  // trying until nothing is left to release.
  drives.Add('D', "fixed", 16 << 20);
  drives.Add('E', "fixed", 16 << 20);
  AddDay('D', "20130101");
  AddDay('D', "20130104");
  AddDay('E', "20130104");
  StorageManager& s = Make();
  s.SetDriveEnabled(Index('D'), true);
  s.SetDriveEnabled(Index('E'), true);
  const auto passDay = LocalTime(2013, 1, 4);
  DayHold first = s.HoldDay(passDay);
  // The hour is dropped from the day text, so both holds count towards 20130104.
  DayHold second = s.HoldDay(LocalTime(2013, 1, 4, 18));  // another server, the same day
  std::string directory = "unchanged";
  // The first round deletes 20130101 from D, which still lacks room. The second finds only held
  // folders and ends the request.
  EXPECT_EQ(s.GetBackupDirectory(passDay, "Shop", "CH01", directory), kReleaseFailed);
  EXPECT_EQ(directory, "unchanged");
  EXPECT_FALSE(fs::exists(Day('D', "20130101")));
  EXPECT_TRUE(fs::exists(Day('D', "20130104") / "Shop" / "CH01" / "a.mp4"));
  EXPECT_TRUE(fs::exists(Day('E', "20130104") / "Shop" / "CH01" / "a.mp4"));
  // The skipped lines appear only in the round that finds nothing to release, one for each drive
  // with a folder of the held day.
  EXPECT_THAT(
      log, ElementsAre("Release Disk (D:\\_VIDEO_BACKUP_\\20130101) Successfully.",
                       "Release Disk (D:\\_VIDEO_BACKUP_\\20130104) Skipped, Backup In Progress.",
                       "Release Disk (E:\\_VIDEO_BACKUP_\\20130104) Skipped, Backup In Progress.",
                       " No directory for release !"));

  // Assigning an empty hold drops the old one, which takes the count from 2 to 1.
  first = DayHold();
  std::string root;
  EXPECT_EQ(s.ReleaseOldestDay(root), 0);  // still held by the other pass
  EXPECT_TRUE(fs::exists(Day('D', "20130104")));
  { DayHold gone = std::move(second); }
  // The moved hold ended with its scope and the count reached 0, so the day can go. Both drives
  // have it, and D comes first.
  EXPECT_EQ(s.ReleaseOldestDay(root), 1);
  EXPECT_EQ(root, "D:");
  EXPECT_FALSE(fs::exists(Day('D', "20130104")));
}

}  // namespace
}  // namespace storage
