/*
 * Tests the drive map against real folders and a real Drives.ini: parsing, problem reports, drive
 * presence and free space. Each test writes its map into the program folder, points the entries at
 * folders under a separate test folder, and then calls the public functions. Several tests change
 * the map or the folders midway and query again, so they depend on nothing being cached between
 * calls. The last one mounts a small tmpfs to get a volume whose size is known, and is skipped
 * where that is not possible.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/testing/test_folder.h"

namespace platform {
namespace {

// disks_ holds the folders that stand for drives, program_ the Drives.ini that maps them. Keeping
// them apart lets a test remove one side without touching the other.
class DrivesTest : public ::testing::Test {
 protected:
  void WriteMap(const std::string& body) { program_.Write("Drives.ini", "[Drives]\n" + body); }
  testing::TestFolder disks_;
  testing::TestProgramFolder program_;
};

// Ten lines go in and seven entries come out: the second C, the two-letter key DD and the K
// without a folder are dropped.
TEST_F(DrivesTest, MapEntriesTypesAndPresence) {
  for (const char* d : {"c", "d", "e", "f", "g", "h", "weird,name"}) {
    std::filesystem::create_directories(disks_.Sub(d));
  }
  WriteMap("E=" + disks_.Sub("e") + ", removable\n" +  //
           "c=" + disks_.Sub("c") + "\n" +             //
           "F=" + disks_.Sub("f") + ",REMOTE\n" +      //
           "G=" + disks_.Sub("g") + ",cdrom\n" +       //
           "H=" + disks_.Sub("h") + ",ramdisk\n" +     //
           "I=" + disks_.Sub("weird,name") + "\n" +    // a comma that is no type
           "J=" + disks_.Sub("absent") + "\n" +        //
           "C=" + disks_.Sub("d") + "\n" +             // the first one wins
           "DD=/nowhere\n"
           "K=\n");
  std::vector<DriveMapEntry> map = ReadDriveMap();
  // Has to be an ASSERT: the loop below indexes letters by map position, and a longer map would
  // run past its end.
  ASSERT_EQ(map.size(), 7u);
  const char letters[] = "CEFGHIJ";
  for (std::size_t i = 0; i < map.size(); ++i) EXPECT_EQ(map[i].letter, letters[i]);
  EXPECT_EQ(map[0].directory, disks_.Sub("c"));
  // Index 5 is drive I, whose ",name" is no type and so remains in the folder.
  EXPECT_EQ(map[5].directory, disks_.Sub("weird,name"));

  // J is in the map but its folder was not created, so it is missing here.
  EXPECT_EQ(GetLogicalDriveStrings(),
            (std::vector<std::string>{"C:\\", "E:\\", "F:\\", "G:\\", "H:\\", "I:\\"}));
  struct Case {
    const char* root;
    DriveType type;
  } cases[] = {
      {"C:\\", DriveType::Fixed},     {"c:", DriveType::Fixed},
      {"E:\\", DriveType::Removable}, {"F:\\", DriveType::Remote},
      {"G:", DriveType::CdRom},       {"H:\\", DriveType::RamDisk},
      {"I:\\", DriveType::Fixed},     {"J:\\", DriveType::NoRootDir},  // mapped, folder missing
      {"Z:\\", DriveType::NoRootDir}, {"", DriveType::NoRootDir},
      {"1:", DriveType::NoRootDir},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDriveType(c.root), c.type) << c.root;
}

TEST_F(DrivesTest, ProblemsOfTheMapAreNamedByLine) {
  // No folder is made for H: the report is about how the map is written, not about which drives
  // are present.
  for (const char* d : {"d", "e"}) std::filesystem::create_directories(disks_.Sub(d));
  program_.Write("Drives.ini",
                 "; the drives\n"
                 "[Other]\n"
                 "junk outside\n"
                 "[Drives]\n"
                 "D=" +
                     disks_.Sub("d") + "\n" + "E=" + disks_.Sub("e") + ",removable\n" +
                     "H=" + disks_.Sub("h") + ",usb\n" +
                     "backup on the nas\n"
                     "DD=/nowhere\n"
                     "K=\n"
                     "d=" +
                     disks_.Sub("e") + "\n");
  const std::vector<std::string> expected = {
      "Drives.ini line 7: drive H: \"usb\" is no drive type (fixed, removable, remote, cdrom, "
      "ramdisk), so the folder is \"" +
          disks_.Sub("h") + ",usb\"",
      std::string("Drives.ini line 8: \"backup on the nas\" is no drive ") +
          "(X=/folder or X=/folder,type); ignored",
      "Drives.ini line 9: \"DD\" is no drive letter; ignored",
      "Drives.ini line 10: drive K names no folder; ignored",
      "Drives.ini line 11: drive D was mapped on line 5 already; ignored",
  };
  EXPECT_EQ(DriveMapProblems(), expected);
  // A correct map must give an empty report, with nothing carried over from the call before.
  WriteMap("D=" + disks_.Sub("d") + "\n");
  EXPECT_TRUE(DriveMapProblems().empty());
}

// Goes through three states: mapped without a folder, mapped with one, and no map file at all.
// Each change must show in the very next call.
TEST_F(DrivesTest, PresenceFollowsTheFolderAndTheMapWhileRunning) {
  WriteMap("D=" + disks_.Sub("d") + "\n");
  EXPECT_TRUE(GetLogicalDriveStrings().empty());
  std::filesystem::create_directories(disks_.Sub("d"));
  EXPECT_EQ(GetLogicalDriveStrings(), (std::vector<std::string>{"D:\\"}));
  std::filesystem::remove(program_.Sub("Drives.ini"));
  EXPECT_TRUE(ReadDriveMap().empty());
  EXPECT_TRUE(GetLogicalDriveStrings().empty());
}

TEST_F(DrivesTest, FreeSpaceIsTheVolumesFreeBytes) {
  WriteMap("D=" + disks_.Path() + "\n");
  std::optional<std::uint64_t> free = GetDiskFreeSpace("D:\\");
  ASSERT_TRUE(free.has_value());
  struct statvfs vfs;
  ASSERT_EQ(statvfs(disks_.Path().c_str(), &vfs), 0);
  const std::uint64_t expected = static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  // Other programs may write meanwhile.
  EXPECT_NEAR(static_cast<double>(*free), static_cast<double>(expected), 64.0 * 1024 * 1024);
  // A letter that is not mapped must give nullopt, which a caller can tell from a full volume's 0.
  EXPECT_FALSE(GetDiskFreeSpace("Q:\\").has_value());
}

TEST_F(DrivesTest, FreeSpaceOfARealTmpfs) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string mountPoint = disks_.Sub("tmpfs");
  std::filesystem::create_directories(mountPoint);
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Unmounts on each way out, including the early return of a failed ASSERT, and before the
  // fixture's folders are destroyed. MNT_DETACH works even while a file on the volume is still
  // open.
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  WriteMap("T=" + mountPoint + ",ramdisk\n");
  const double mib = 1024.0 * 1024.0;
  std::optional<std::uint64_t> before = GetDiskFreeSpace("T:\\");
  EXPECT_EQ(GetDriveType("T:\\"), DriveType::RamDisk);
  {
    // The inner scope ends the file's life before the free space is measured again.
    File file;
    ASSERT_TRUE(file.Open("T:\\fill.bin", File::Mode::Create));
    std::vector<char> block(1 << 20, 'x');
    // Sixteen blocks of 1 MiB, which the difference between before and after has to show within
    // half a MiB.
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(file.Write(block.data(), block.size()));
  }
  std::optional<std::uint64_t> after = GetDiskFreeSpace("T:\\");
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(after.has_value());
  EXPECT_NEAR(static_cast<double>(*before), 64 * mib, 0.5 * mib);
  EXPECT_NEAR(static_cast<double>(*before - *after), 16 * mib, 0.5 * mib);

  // A full volume makes writes fail and says so.
  File filler;
  ASSERT_TRUE(filler.Open("T:\\full.bin", File::Mode::Create));
  std::vector<char> block(1 << 20, 'y');
  bool failed = false;
  // About 48 MiB are left, so 64 blocks of 1 MiB cannot all fit. The loop stops at the first
  // failure, which keeps the error code checked below that of the failed write.
  for (int i = 0; i < 64 && !failed; ++i) failed = !filler.Write(block.data(), block.size());
  EXPECT_TRUE(failed);
  EXPECT_EQ(GetLastError(), ENOSPC);
  // Comparing the optional with 0u also fails on nullopt, so the query itself must still work on a
  // full volume.
  EXPECT_EQ(GetDiskFreeSpace("T:\\"), 0u);
}

}  // namespace
}  // namespace platform
