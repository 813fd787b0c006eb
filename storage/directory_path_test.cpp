#include "storage/directory_path.h"

#include <gtest/gtest.h>

#include <filesystem>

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
  for (const auto& entry : fs::directory_iterator(d / "_VIDEO_BACKUP_" / "20130105")) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2);
}

TEST(CreateDirectoryPath, CreatesEveryLevelBelowADrive) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  EXPECT_EQ(CreateDirectoryPath("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01"), 1);
  EXPECT_TRUE(fs::is_directory(d / "_VIDEO_BACKUP_" / "20130105" / "Shop" / "CH01"));
  // Existing as a whole is harmless.
  EXPECT_EQ(CreateDirectoryPath("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01\\"), 1);
}

TEST(CreateDirectoryPath, AbsoluteHostFolderWithWindowsTail) {
  testing::TestDrives drives;
  const fs::path base = drives.Add('E');
  const std::string path = base.string() + "\\BackupPara\\Sub";
  EXPECT_EQ(CreateDirectoryPath(path), 1);
  EXPECT_TRUE(fs::is_directory(base / "BackupPara" / "Sub"));
}

TEST(CreateDirectoryPath, RefusesAPathWithoutExistingAncestorOrDrive) {
  testing::TestDrives drives;
  const fs::path missing = fs::temp_directory_path() / "storage-no-such-ancestor";
  ASSERT_FALSE(fs::exists(missing));
  EXPECT_EQ(CreateDirectoryPath("storage-relative-nowhere\\a\\b"), 0);
  EXPECT_FALSE(fs::exists("storage-relative-nowhere"));
  EXPECT_EQ(CreateDirectoryPath(missing.string() + "\\a\\b"), 0);
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace storage
