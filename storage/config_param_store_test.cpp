/*
 * Runs the drive table's load and save against a real database, with test drives standing for the
 * machine's disks. One StorageManager saves its choices, the database is then edited directly, and
 * a second manager loads the result, so that only the database carries state from one to the
 * other.
 */
#include "storage/config_param_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "persistence/config_store.h"
#include "storage/storage_manager.h"
#include "storage/testing/test_drives.h"

namespace storage {
namespace {

// The drive table begins at C: 'C' gives 0, 'D' gives 1 and 'F' gives 3.
int Index(char letter) {
  return letter - 'C';
}

TEST(ConfigParamStore, DriveChoicesLiveInTheConfigurationDatabase) {
  testing::TestDrives drives;
  drives.Add('C');
  drives.Add('D');
  drives.Add('F', "removable");
  const std::string database =
      (drives.Folder('C').parent_path() / "program" / "AutoBackup.db").string();
  ConfigParamStore params(database);

  // A new installation: no table, nothing enabled.
  StorageManager first;
  first.DetectFixedDrives();
  first.LoadDiskParams(params);
  for (int i = 0; i < StorageManager::kDriveCount; ++i) EXPECT_FALSE(first.IsDriveEnabled(i));

  ASSERT_EQ(persistence::SaveParam(database, "SaveDisk_e", "YES"), 1);  // E unplugged
  ASSERT_EQ(persistence::SaveParam(database, "SaveDisk_f", "YES"), 1);
  first.SetDriveEnabled(Index('C'), true);
  first.SaveDiskParams(params);

  std::string value;
  ASSERT_EQ(persistence::LoadParam(database, "SaveDisk_c", &value), 1);
  EXPECT_EQ(value, "YES");
  // D is present but was never enabled, so saving writes an explicit "NO" for it.
  ASSERT_EQ(persistence::LoadParam(database, "SaveDisk_d", &value), 1);
  EXPECT_EQ(value, "NO");
  ASSERT_EQ(persistence::LoadParam(database, "SaveDisk_e", &value), 1);
  // The first manager had E switched off, so a save that included the absent drive would have
  // turned this into "NO".
  EXPECT_EQ(value, "YES");

  // Only the upper-case "YES" enables a drive; this spelling must leave D off.
  ASSERT_EQ(persistence::SaveParam(database, "SaveDisk_d", "yes"), 1);
  StorageManager second;
  second.DetectFixedDrives();
  second.LoadDiskParams(params);
  EXPECT_TRUE(second.IsDriveEnabled(Index('C')));
  EXPECT_FALSE(second.IsDriveEnabled(Index('D')));
  EXPECT_TRUE(second.IsDriveEnabled(Index('E')));
  // F is removable: never present, so it can receive nothing even if stored.
  EXPECT_FALSE(second.IsDrivePresent(Index('F')));
}

}  // namespace
}  // namespace storage
