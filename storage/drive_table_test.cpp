/*
 * Checks how the drive table is filled by detection, loaded from parameter rows and written back.
 * Presence comes from DetectFixedDrives, the enabled flag from LoadDiskParams or SetDriveEnabled,
 * and neither call touches the other's flag, so a drive can be enabled while absent. Test drives
 * are mapped before detection because the manager looks at them only during that call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "storage/storage_manager.h"
#include "storage/testing/test_drives.h"

namespace storage {
namespace {

// The parameter table as rows in memory; exists once anything is written or
// a row is seeded.
class MemoryParams : public ParamStore {
 public:
  // Clears value first, so a missing row gives 1 with empty text and a missing table gives 0. The
  // manager reads both as disabled.
  int LoadParam(const std::string& key, std::string& value) override {
    value.clear();
    if (!exists) return 0;
    auto row = rows.find(key);
    if (row != rows.end()) value = row->second;
    return 1;
  }
  // The first write also creates the table, so a later load of a key without a row returns 1.
  int SaveParam(const std::string& key, const std::string& value) override {
    exists = true;
    rows[key] = value;
    return 1;
  }
  void Seed(const std::string& key, const std::string& value) { SaveParam(key, value); }

  bool exists = false;
  std::map<std::string, std::string> rows;
};

// 'C' gives 0, 'E' gives 2 and 'Z' gives 23, the last index of the table.
int Index(char letter) {
  return letter - 'C';
}

TEST(DriveTable, NewInstallationHasNoDriveEnabled) {
  testing::TestDrives drives;
  drives.Add('C');
  drives.Add('D');
  StorageManager storage;
  MemoryParams params;
  storage.DetectFixedDrives();
  // Nothing was seeded, so LoadParam returns 0 for each letter.
  storage.LoadDiskParams(params);
  for (int i = 0; i < StorageManager::kDriveCount; ++i) {
    EXPECT_FALSE(storage.IsDriveEnabled(i)) << i;
  }
  EXPECT_TRUE(storage.IsDrivePresent(Index('C')));
  EXPECT_TRUE(storage.IsDrivePresent(Index('D')));
  EXPECT_FALSE(storage.IsDrivePresent(Index('E')));
  EXPECT_EQ(storage.DiskFullPolicy(), 0);
}

TEST(DriveTable, OnlyTheExactTextYesEnables) {
  MemoryParams params;
  params.Seed("SaveDisk_c", "YES");
  params.Seed("SaveDisk_d", "yes");
  // The trailing space makes the text differ, since the whole string is compared.
  params.Seed("SaveDisk_e", "YES ");
  params.Seed("SaveDisk_f", "1");
  params.Seed("SaveDisk_z", "YES");
  // The manager asks for "SaveDisk_g", so this row is not found and G stays disabled.
  params.Seed("SaveDisk_G", "YES");  // keys carry the letter in lower case
  StorageManager storage;
  storage.LoadDiskParams(params);
  EXPECT_TRUE(storage.IsDriveEnabled(Index('C')));
  EXPECT_FALSE(storage.IsDriveEnabled(Index('D')));
  EXPECT_FALSE(storage.IsDriveEnabled(Index('E')));
  EXPECT_FALSE(storage.IsDriveEnabled(Index('F')));
  EXPECT_FALSE(storage.IsDriveEnabled(Index('G')));
  EXPECT_TRUE(storage.IsDriveEnabled(Index('Z')));
}

TEST(DriveTable, OnlyFixedDrivesCToZArePresent) {
  testing::TestDrives drives;
  // 'A' and 'B' give the indexes -2 and -1, which the range check drops.
  drives.Add('A');
  drives.Add('B');
  drives.Add('D');
  drives.Add('E', "removable");
  drives.Add('F', "remote");
  drives.Add('G', "cdrom");
  drives.Add('H', "ramdisk");
  drives.Add('Z');
  StorageManager storage;
  storage.DetectFixedDrives();
  for (int i = 0; i < StorageManager::kDriveCount; ++i) {
    const char letter = StorageManager::DriveLetter(i);
    EXPECT_EQ(storage.IsDrivePresent(i), letter == 'D' || letter == 'Z') << letter;
  }
}

TEST(DriveTable, DetectionNeverClearsAndAMissingFolderIsAbsent) {
  testing::TestDrives drives;
  drives.Add('D');
  drives.Add('E');
  std::filesystem::remove(drives.Folder('E'));
  StorageManager storage;
  storage.DetectFixedDrives();
  EXPECT_TRUE(storage.IsDrivePresent(Index('D')));
  EXPECT_FALSE(storage.IsDrivePresent(Index('E')));
  // D is already marked. Detection only stores 1, so a second run without the folder leaves the
  // mark.
  std::filesystem::remove(drives.Folder('D'));
  storage.DetectFixedDrives();
  EXPECT_TRUE(storage.IsDrivePresent(Index('D')));
}

TEST(DriveTable, SavingWritesPresentDrivesOnlySoAnAbsentDriveKeepsItsChoice) {
  MemoryParams params;
  params.Seed("SaveDisk_e", "YES");
  {
    // The scope ends the first manager and its drives, so only params carries over to the restart
    // below.
    testing::TestDrives drives;
    drives.Add('C');
    drives.Add('D');
    StorageManager storage;
    storage.DetectFixedDrives();
    storage.LoadDiskParams(params);
    EXPECT_TRUE(storage.IsDriveEnabled(Index('E')));  // stored, though absent
    storage.SetDriveEnabled(Index('D'), true);
    storage.SetDriveEnabled(Index('E'), false);  // absent: not written
    storage.SaveDiskParams(params);
  }
  // C gets "NO" because it had no row to enable it. E keeps "YES" although its flag was turned
  // off, as absent drives are not written.
  EXPECT_EQ(params.rows, (std::map<std::string, std::string>{
                             {"SaveDisk_c", "NO"}, {"SaveDisk_d", "YES"}, {"SaveDisk_e", "YES"}}));

  // E attached again as a fixed drive: enabled without user action.
  testing::TestDrives drives;
  drives.Add('E');
  StorageManager restarted;
  restarted.DetectFixedDrives();
  restarted.LoadDiskParams(params);
  EXPECT_TRUE(restarted.IsDrivePresent(Index('E')));
  EXPECT_TRUE(restarted.IsDriveEnabled(Index('E')));
  EXPECT_TRUE(restarted.IsDriveEnabled(Index('D')));
  EXPECT_FALSE(restarted.IsDriveEnabled(Index('C')));
}

TEST(DriveTable, IndexesOutsideTheTableAreIgnored) {
  StorageManager storage;
  storage.SetDriveEnabled(-1, true);
  // kDriveCount is 24, one past the last valid index.
  storage.SetDriveEnabled(StorageManager::kDriveCount, true);
  EXPECT_FALSE(storage.IsDriveEnabled(-1));
  EXPECT_FALSE(storage.IsDrivePresent(StorageManager::kDriveCount));
  EXPECT_EQ(StorageManager::DriveRoot(0), "C:");
  EXPECT_EQ(StorageManager::DriveRoot(23), "Z:");
}

}  // namespace
}  // namespace storage
