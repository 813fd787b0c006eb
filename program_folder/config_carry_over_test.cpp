/*
 * Runs the carry-over on real database files in a test program folder. A test stores a value under
 * one or more languages, chooses a language through SysPara.ini, calls CarryOverConfigDatabase and
 * reads the values back. The chosen resources and the remembered outcome belong to the process, so
 * Choose has to come before the call it is meant to affect.
 */
#include "program_folder/config_carry_over.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "persistence/config_store.h"
#include "persistence/sqlite_db.h"
#include "platform/program_folder.h"
#include "platform/testing/test_folder.h"
#include "program_folder/config_database.h"
#include "program_folder/language_folder.h"

namespace program_folder {
namespace {

namespace fs = std::filesystem;

class CarryOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    platform::SetProgramFolderForTests(temp_.Path());
    // Only Backup is made, not BackupPara, so a carry-over into German also has to create the
    // database's own folder.
    for (const char* language : {"English", "German", "Korea"})
      fs::create_directories(temp_.Sub(language) + "/Backup");
  }
  void TearDown() override { platform::SetProgramFolderForTests(""); }

  // The database of a language folder, as the programs open it.
  std::string Database(const std::string& language) const {
    return persistence::ToDatabasePath(
        ConfigDatabaseFile(temp_.Path() + "\\" + language + "\\Backup\\"));
  }
  // A failed assertion leaves only this helper; the test itself goes on.
  void Store(const std::string& language, const std::string& value) {
    fs::create_directories(temp_.Sub(language) + "/Backup/BackupPara");
    ASSERT_EQ(persistence::SaveParam(Database(language), "DiskFull", value), 1);
  }
  std::string Stored(const std::string& language) const {
    std::string value;
    persistence::LoadParam(Database(language), "DiskFull", &value);
    return value;
  }
  // Writing the file alone changes nothing: SetUpLanguageResources reads it and moves Resources()
  // to the new folder, which makes the next carry-over a fresh attempt. Codes used here are 918
  // for German, 936 for English and 1096 for Korea.
  void Choose(int code) {
    temp_.Write("SysPara.ini", "[system]\nLanguage=" + std::to_string(code) + "\n");
    ASSERT_TRUE(SetUpLanguageResources());
  }

  platform::testing::TestFolder temp_;
};

TEST_F(CarryOverTest, ANewLanguageStartsFromTheDatabaseInUseWhichStays) {
  Store("English", "1");
  Choose(918);
  const CarryOver carried = CarryOverConfigDatabase();
  ASSERT_EQ(carried.outcome, CarryOverOutcome::kCarried) << carried.error;
  EXPECT_EQ(Stored("German"), "1");
  EXPECT_EQ(carried.Describe(),
            "Configuration database carried over to the new language: " + temp_.Path() +
                "/English/Backup/BackupPara/AutoBackup.db " + "copied to " + temp_.Path() +
                "/German/Backup/BackupPara/AutoBackup.db");
  // The first program of the process did it; a later one hears the same.
  EXPECT_EQ(CarryOverConfigDatabase().outcome, CarryOverOutcome::kCarried);
  struct stat info {};
  ASSERT_EQ(stat(Database("German").c_str(), &info), 0);
  // Owner may write, group may read, others have no access: the mode of the file made before
  // VACUUM INTO filled it.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_FALSE(fs::exists(Database("German") + ".carry"));

  // A copy, not a move: back in English, nothing is lost, and the change
  // made in German stays there.
  Store("German", "0");
  Choose(936);
  EXPECT_EQ(Stored("English"), "1");
}

TEST_F(CarryOverTest, TheLastWrittenOfSeveralIsTakenAndAnExistingOneIsKept) {
  Store("English", "1");
  Store("Korea", "0");
  // Two stores in quick succession could get the same time. Setting English an hour behind Korea
  // fixes the order, and since English is examined first, Korea has to replace it as the best
  // candidate.
  fs::last_write_time(Database("English"),
                      fs::last_write_time(Database("Korea")) - std::chrono::hours(1));
  Choose(918);
  EXPECT_EQ(CarryOverConfigDatabase().outcome, CarryOverOutcome::kCarried);
  EXPECT_EQ(Stored("German"), "0");

  // Korea's own database is never replaced.
  Choose(1096);
  // The target is now Korea's database and no longer German's, so the remembered result does not
  // apply; the new attempt stops at the existing file.
  EXPECT_EQ(CarryOverConfigDatabase().outcome, CarryOverOutcome::kNotNeeded);
  EXPECT_EQ(Stored("Korea"), "0");
}

TEST_F(CarryOverTest, NothingToCarryOnAFreshFolder) {
  Choose(918);
  const CarryOver carried = CarryOverConfigDatabase();
  EXPECT_EQ(carried.outcome, CarryOverOutcome::kNotNeeded);
  EXPECT_EQ(carried.Describe(), "");
  // With no source found, the attempt ends before it creates a folder or file.
  EXPECT_FALSE(fs::exists(Database("German")));
}

}  // namespace
}  // namespace program_folder
