/*
 * Exercises CreateDirectoryPath on test drives backed by temporary folders: partly existing trees,
 * whole new trees, host paths with a Windows tail and paths that must be refused. The last test
 * also creates and moves a file, to check the permissions of the complete result.
 */
#include "storage/directory_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/files.h"
#include "storage/testing/test_drives.h"

namespace storage {
namespace {

namespace fs = std::filesystem;

TEST(CreateDirectoryPath, CreatesOnlyTheMissingLevels) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  drives.WriteFile('D', "_VIDEO_BACKUP_/20130105/keep.txt");

  EXPECT_EQ(CreateDirectoryPath("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01\\"), 1);

  EXPECT_TRUE(fs::is_directory(d / "_VIDEO_BACKUP_" / "20130105" / "Shop" / "CH01"));
  EXPECT_TRUE(fs::exists(d / "_VIDEO_BACKUP_" / "20130105" / "keep.txt"));
  // Shop is the only new entry of the day folder.
  int entries = 0;
  // Counting the entries catches stray folders that the checks by name would miss; keep.txt and
  // Shop make two.
  for (const auto& entry : fs::directory_iterator(d / "_VIDEO_BACKUP_" / "20130105")) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2);
}

TEST(CreateDirectoryPath, CreatesEveryLevelBelowADrive) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  // No trailing backslash here, while the second call has one; both forms must reach CH01.
  EXPECT_EQ(CreateDirectoryPath("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01"), 1);
  EXPECT_TRUE(fs::is_directory(d / "_VIDEO_BACKUP_" / "20130105" / "Shop" / "CH01"));
  // Existing as a whole is harmless.
  EXPECT_EQ(CreateDirectoryPath("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01\\"), 1);
}

TEST(CreateDirectoryPath, AbsoluteHostFolderWithWindowsTail) {
  testing::TestDrives drives;
  const fs::path base = drives.Add('E');
  // The host part has forward slashes, and the walk splits at backslashes only. It therefore meets
  // the whole base folder as a single existing ancestor and creates just the two levels below it.
  const std::string path = base.string() + "\\BackupPara\\Sub";
  EXPECT_EQ(CreateDirectoryPath(path), 1);
  EXPECT_TRUE(fs::is_directory(base / "BackupPara" / "Sub"));
}

TEST(CreateDirectoryPath, RefusesAPathWithoutExistingAncestorOrDrive) {
  testing::TestDrives drives;
  const fs::path missing = fs::temp_directory_path() / "storage-no-such-ancestor";
  // A folder left there by something else would be a valid ancestor, and the refusal below could
  // not be tested.
  ASSERT_FALSE(fs::exists(missing));
  // The walk ends at "storage-relative-nowhere", which neither exists nor ends in a colon, so 0 is
  // returned before any level is created.
  EXPECT_EQ(CreateDirectoryPath("storage-relative-nowhere\\a\\b"), 0);
  EXPECT_FALSE(fs::exists("storage-relative-nowhere"));
  EXPECT_EQ(CreateDirectoryPath(missing.string() + "\\a\\b"), 0);
  EXPECT_FALSE(fs::exists(missing));
}

// lstat looks at the entry itself and not at the target of a link. A missing entry gives 0, which
// equals none of the expected modes.
mode_t ModeOf(const fs::path& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Video and its folders are for the backup's user and group only, also
// when the process runs with a permissive umask (or a strict one).
TEST(CreateDirectoryPath, TheTreeIsForOwnerAndGroupWhateverTheUmask) {
  // With mask 0 nothing is taken away from the requested mode, and 077 would take away all group
  // rights; the result must be the same for each.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    testing::TestDrives drives;
    const fs::path d = drives.Add('D');
    // The umask belongs to the whole process. It is put back before the ASSERT below, which could
    // leave the test early.
    const mode_t previous = umask(mask);
    EXPECT_EQ(CreateDirectoryPath("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01\\"), 1);
    platform::File piece;
    const bool opened = piece.Open("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01\\~a.partial",
                                   platform::File::Mode::CreateNew);
    piece.Close();
    const bool moved = platform::MoveFile("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01\\~a.partial",
                                          "D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01\\a.mp4");
    umask(previous);
    ASSERT_TRUE(opened && moved) << mask;
    fs::path level = d;
    for (const char* name : {"_VIDEO_BACKUP_", "20130105", "Shop", "CH01"}) {
      level /= name;
      EXPECT_EQ(ModeOf(level), 0750u) << level << " umask " << mask;
    }
    // After the loop level stands at CH01, the folder that holds the moved file.
    EXPECT_EQ(ModeOf(level / "a.mp4"), 0640u) << "umask " << mask;
  }
}

}  // namespace
}  // namespace storage
