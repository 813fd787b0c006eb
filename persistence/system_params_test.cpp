#include "persistence/system_params.h"

#include <gtest/gtest.h>

#include "persistence/config_store.h"
#include "persistence/test_support.h"

namespace persistence {
namespace {

class SystemParamsTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    db_ = Path("AutoBackup.db");
  }
  std::string db_;
};

TEST_F(SystemParamsTest, NewInstallationHasTheDefaults) {
  const StoredSystemParams params = LoadStoredSystemParams(db_);
  EXPECT_EQ(params.reconnectChoice, 0);
  EXPECT_EQ(params.diskFullPolicy, 0);
  for (bool enabled : params.driveEnabled) EXPECT_FALSE(enabled);
}

TEST_F(SystemParamsTest, StoredValuesAreReadBack) {
  ASSERT_EQ(SaveSystemParamTexts(db_, "1", "7"), 1);
  ASSERT_EQ(SaveDriveEnabled(db_, 'D', true), 1);
  ASSERT_EQ(SaveDriveEnabled(db_, 'z', true), 1);
  ASSERT_EQ(SaveDriveEnabled(db_, 'E', false), 1);
  ASSERT_EQ(SaveParam(db_, "SaveDisk_f", "yes"), 1);  // only "YES" enables
  ASSERT_EQ(SaveParam(db_, "SaveDisk_G", "YES"), 1);  // keys carry the lower-case letter

  const StoredSystemParams params = LoadStoredSystemParams(db_);
  EXPECT_EQ(params.diskFullPolicy, 1);
  EXPECT_EQ(params.reconnectChoice, 7);
  for (int entry = 0; entry < kDriveEntries; ++entry) {
    const char letter = DriveLetterOfEntry(entry);
    EXPECT_EQ(params.driveEnabled[entry], letter == 'D' || letter == 'Z') << letter;
  }
  std::string value;
  ASSERT_EQ(LoadParam(db_, "SaveDisk_e", &value), 1);
  EXPECT_EQ(value, "NO");
}

TEST_F(SystemParamsTest, NonNumbersCountAsZero) {
  ASSERT_EQ(SaveParam(db_, kAutoReconIntervalKey, "often"), 1);
  ASSERT_EQ(SaveParam(db_, kDiskFullKey, ""), 1);
  EXPECT_EQ(LoadIntParam(db_, kAutoReconIntervalKey), 0);
  EXPECT_EQ(LoadIntParam(db_, kDiskFullKey), 0);
  ASSERT_EQ(SaveParam(db_, kAutoReconIntervalKey, "2x"), 1);
  EXPECT_EQ(LoadIntParam(db_, kAutoReconIntervalKey), 2);
}

TEST(DriveLetterTest, EntriesAndKeys) {
  EXPECT_EQ(DriveEntryOfLetter('C'), 0);
  EXPECT_EQ(DriveEntryOfLetter('d'), 1);
  EXPECT_EQ(DriveEntryOfLetter('Z'), 23);
  EXPECT_EQ(DriveEntryOfLetter('A'), -1);
  EXPECT_EQ(DriveEntryOfLetter('b'), -1);
  EXPECT_EQ(DriveEntryOfLetter('1'), -1);
  EXPECT_EQ(DriveLetterOfEntry(23), 'Z');
  EXPECT_EQ(SaveDiskKey('D'), "SaveDisk_d");
  EXPECT_EQ(SaveDiskKey('x'), "SaveDisk_x");
}

}  // namespace
}  // namespace persistence
