/*
 * Checks MapPath and JoinPath against real temporary folders. The fixture writes a Drives.ini into
 * a temporary program folder, so the tests steer the drive letters through the same file the
 * mapping reads. Some cases compare the returned host string; others hand the Windows form to
 * PathExists, CreateDirectory or File, which shows that the mapping also governs file operations.
 * Files are written before the paths are mapped, because matching without case depends on what is
 * on disk.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/testing/test_folder.h"

namespace platform {
namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.Write("Drives.ini",
                   "[Drives]\nD=" + disk_.Path() + "\nE=" + disk_.Sub("e") + ",removable\n");
  }
  testing::TestFolder disk_;
  testing::TestProgramFolder program_;
};

// Only the letter and its colon are replaced, so "D:" gives the bare folder while "D:\" keeps its
// separator as a trailing '/'.
TEST_F(PathsTest, DriveLetterBackslashesAndPassThrough) {
  const std::string d = disk_.Path();
  struct Case {
    std::string windows;
    std::string host;
  } cases[] = {
      {"D:\\_VIDEO_BACKUP_\\20240131", d + "/_VIDEO_BACKUP_/20240131"},
      {"d:\\a\\b.mp4", d + "/a/b.mp4"},
      {"D:", d},
      {"D:\\", d + "/"},
      {"E:\\x", disk_.Sub("e") + "/x"},  // the type suffix is not part of the folder
      {"/opt/recolta\\SysPara.ini", "/opt/recolta/SysPara.ini"},
      {"rel\\name.txt", "rel/name.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapPath(c.windows), c.host) << c.windows;
}

TEST_F(PathsTest, UnmappedDriveIsAbsent) {
  std::string host = MapPath("Q:\\_VIDEO_BACKUP_");
  // The exact host string is left open; it only must not fall inside the folder of a mapped drive.
  EXPECT_EQ(host.find(disk_.Path()), std::string::npos);
  EXPECT_FALSE(PathExists("Q:\\"));
  // Creating must fail as well as looking up, or a backup to an absent drive would fill some
  // folder of the host instead.
  EXPECT_FALSE(CreateDirectory("Q:\\_VIDEO_BACKUP_"));
  File file;
  EXPECT_FALSE(file.Open("Q:\\new.mp4", File::Mode::Create));
}

TEST_F(PathsTest, MissingComponentsMatchWithoutCase) {
  program_.Write("Syspara.ini", "[system]\n");
  disk_.Write("Sub/Inner/File.txt", "x");
  EXPECT_EQ(MapPath(program_.Path() + "\\SysPara.ini"), program_.Sub("Syspara.ini"));
  EXPECT_EQ(MapPath("D:\\SUB\\inner\\FILE.TXT"), disk_.Sub("Sub/Inner/File.txt"));
  // Known folders resolve, the new name stays as given.
  EXPECT_EQ(MapPath("D:\\sub\\INNER\\New.mp4"), disk_.Sub("Sub/Inner/New.mp4"));
  // "sub" is still corrected to "Sub", but from the first component that is not found the rest
  // stays as given.
  EXPECT_EQ(MapPath("D:\\sub\\Missing\\file"), disk_.Sub("Sub/Missing/file"));
  EXPECT_TRUE(FileExists("D:\\sub\\inner\\file.txt"));
}

TEST_F(PathsTest, ExactNameWinsOverOtherCase) {
  // Needs a host file system that keeps names differing only in case apart; otherwise the second
  // write would replace the first file.
  disk_.Write("name.txt", "lower");
  disk_.Write("NAME.txt", "upper");
  EXPECT_EQ(MapPath("D:\\NAME.txt"), disk_.Sub("NAME.txt"));
  EXPECT_EQ(MapPath("D:\\name.txt"), disk_.Sub("name.txt"));
}

// The backup tree holds the engine's own names: "CAM" is not "cam" there.
TEST_F(PathsTest, TheBackupTreeMatchesExactly) {
  disk_.Write("_VIDEO_BACKUP_/20130105/shop/cam/a.mp4", "x");
  disk_.Write("other/cam/a.mp4", "x");
  EXPECT_EQ(MapPath("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CAM\\a.mp4"),
            disk_.Sub("_VIDEO_BACKUP_/20130105/Shop/CAM/a.mp4"));
  // Here only "CAM" differs from the folder on disk, so the failure comes from its case alone.
  EXPECT_FALSE(PathExists("D:\\_VIDEO_BACKUP_\\20130105\\shop\\CAM"));
  EXPECT_TRUE(PathExists("D:\\_VIDEO_BACKUP_\\20130105\\shop\\cam\\a.mp4"));
  // Elsewhere on the drive, and for a folder that only looks like the tree,
  // names still match without case.
  EXPECT_TRUE(PathExists("D:\\OTHER\\CAM\\A.MP4"));
  EXPECT_EQ(MapPath("D:\\_VIDEO_BACKUP_x\\f"), disk_.Sub("_VIDEO_BACKUP_x/f"));
}

TEST_F(PathsTest, DriveMapIsReadEachTimeAndFoundWithoutCase) {
  // SetUp wrote the exact name, which would win over the other spelling if it stayed.
  std::filesystem::remove(program_.Sub("Drives.ini"));
  program_.Write("drives.INI", "[drives]\nd=" + disk_.Sub("other") + "\n");
  EXPECT_EQ(MapPath("D:\\x"), disk_.Sub("other") + "/x");
}

// The separator is a backslash even after a host folder, which MapPath later turns into '/'. Only
// "/" and an empty folder get none: "/" and "b" give "/b".
TEST(JoinPathTest, SingleBackslash) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"C:\\a\\", "b", "C:\\a\\b"},
      {"C:\\a", "b", "C:\\a\\b"},
      {"C:\\a\\", "\\b", "C:\\a\\b"},
      {"C:\\", "b", "C:\\b"},
      {"/opt/x", "b.ini", "/opt/x\\b.ini"},
      {"/", "b", "/b"},
      {"", "b", "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder;
}

}  // namespace
}  // namespace platform
