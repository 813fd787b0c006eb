/*
 * Checks the integer parameters, the two text settings and the per-drive switches against a
 * database file in the fixture's temporary folder. Values are written through one function and
 * read back through another, LoadIntParam or the raw LoadParam, so the stored key and text are
 * tested as well as the return code. The drive-letter helpers need no database and run without the
 * fixture.
 */
#include "persistence/system_params.h"

#include <gtest/gtest.h>

#include "persistence/config_store.h"
#include "persistence/testing/temp_folder_test.h"

namespace persistence {
namespace {

class SystemParamsTest : public testing::TempFolderTest {
 protected:
  // The base SetUp has to run first, since Path() builds on the folder_ it sets.
  void SetUp() override {
    TempFolderTest::SetUp();
    db_ = Path("AutoBackup.db");
  }
  std::string db_;
};

TEST_F(SystemParamsTest, NewInstallationHasTheDefaults) {
  EXPECT_EQ(LoadIntParam(db_, kAutoReconIntervalKey), 0);
  EXPECT_EQ(LoadIntParam(db_, kDiskFullKey), 0);
}

TEST_F(SystemParamsTest, StoredValuesAreReadBack) {
  ASSERT_EQ(SaveSystemParamTexts(db_, "1", "7"), 1);
  EXPECT_EQ(LoadIntParam(db_, kDiskFullKey), 1);
  EXPECT_EQ(LoadIntParam(db_, kAutoReconIntervalKey), 7);

  ASSERT_EQ(SaveDriveEnabled(db_, 'D', true), 1);
  ASSERT_EQ(SaveDriveEnabled(db_, 'e', false), 1);
  std::string value;
  ASSERT_EQ(LoadParam(db_, "SaveDisk_d", &value), 1);
  EXPECT_EQ(value, "YES");
  ASSERT_EQ(LoadParam(db_, "SaveDisk_e", &value), 1);
  EXPECT_EQ(value, "NO");
  ASSERT_EQ(LoadParam(db_, "SaveDisk_D", &value), 1);  // keys carry the lower-case letter
  // value still held NO, so the empty string shows that a key never stored clears it while
  // LoadParam returns 1.
  EXPECT_EQ(value, "");
}

TEST_F(SystemParamsTest, NonNumbersCountAsZero) {
  ASSERT_EQ(SaveParam(db_, kAutoReconIntervalKey, "often"), 1);
  ASSERT_EQ(SaveParam(db_, kDiskFullKey, ""), 1);
  EXPECT_EQ(LoadIntParam(db_, kAutoReconIntervalKey), 0);
  EXPECT_EQ(LoadIntParam(db_, kDiskFullKey), 0);
  // Leading digits count: 2x gives 2, while often has none and gives 0.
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
