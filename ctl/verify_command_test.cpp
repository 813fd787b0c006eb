/*
 * Runs the whole command on a temporary program folder in which drive D: is mapped to a subfolder,
 * with pieces landed by the real piece writer so that their manifest is real too. The tests then
 * damage files directly on the host and read the tool's output, its exit code and, for repair, the
 * database. Each test gets a fresh folder from the fixture. Run replaces the captured output on
 * each call, so a test must read or save it before the next one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "ctl/ctl_commands.h"
#include "ctl/testing/run_ctl.h"
#include "persistence/config_store.h"
#include "persistence/missed_pieces.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_log.h"
#include "persistence/testing/crash_in_transaction.h"
#include "platform/data_protection.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/testing/local_time.h"
#include "platform/testing/test_folder.h"
#include "program_folder/config_database.h"
#include "program_folder/language_folder.h"
#include "storage/piece_writer.h"

namespace ctl {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDay = "20130105";
// Two pieces on one channel and one on another. The tests damage the second, so sound neighbours
// remain both in its own folder and in the other channel.
const char* const kPieces[][2] = {{"CH01", "20130105080000-20130105083000-1.mp4"},
                                  {"CH01", "20130105083000-20130105090000-1.mp4"},
                                  {"CH02", "20130105080000-20130105090000-2.mp4"}};

class VerifyTest : public ::testing::Test {
 protected:
  // The order matters: the D: paths that LandPieces writes to are resolved through Drives.ini, so
  // that file and the program folder must be set before any piece lands.
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    folder_ = temp_.Path();
    drive_ = folder_ / "drive-d";
    fs::create_directories(drive_);
    fs::create_directories(folder_ / "English" / "Backup");
    platform::SetKeyFileForTests((folder_ / "key").string());
    std::ofstream(folder_ / "Host.ini") << "[Gate]\nAddress=127.0.0.1\nPort=9000\n";
    std::ofstream(folder_ / "Drives.ini") << "[Drives]\nD=" << drive_.string() << ",fixed\n";
    platform::SetProgramFolderForTests(folder_.string());
    LandPieces();
  }
  void LandPieces() {
    for (const auto& piece : kPieces) {
      const std::string directory =
          std::string("D:\\_VIDEO_BACKUP_\\") + kDay + "\\Gate\\" + piece[0] + "\\";
      storage::PieceWriter writer;
      ASSERT_TRUE(writer.PrepareFolder(directory));
      ASSERT_TRUE(writer.Begin(directory, piece[1]));
      // The character at index 12 is '0' in each of the names, so each piece is 5000 times '0'.
      // The '!' and '#' written by the tests therefore do change the content.
      const std::string bytes(5000, piece[1][12]);
      ASSERT_TRUE(writer.Write(bytes.data(), bytes.size()));
      ASSERT_EQ(writer.Finish(), storage::PieceEnd::kLanded);
    }
    // A day from before there were manifests.
    fs::create_directories(Server("20130104") / "CH01");
    // Written as a plain file and not through the piece writer, so no manifest comes into being
    // for this day.
    std::ofstream(Server("20130104") / "CH01" / "20130104080000-20130104090000-1.mp4") << "old";
  }
  // Undoes the settings that are global to the process, so the next test does not start with a
  // folder that is gone.
  void TearDown() override {
    persistence::TheSystemLog().Close();
    platform::SetProgramFolderForTests("");
    platform::SetKeyFileForTests("");
  }

  fs::path Server(const std::string& day) const { return drive_ / "_VIDEO_BACKUP_" / day / "Gate"; }
  fs::path Piece(int i) const { return Server(kDay) / kPieces[i][0] / kPieces[i][1]; }
  // Gives the path for the tests that open the database themselves. The program folder and
  // language resources are set up here because the path is derived from them, and the folder is
  // made in case no command has run yet.
  std::string Database() {
    platform::SetProgramFolderForTests(folder_.string());
    program_folder::SetUpLanguageResources();
    const std::string& resources = program_folder::Resources().languageFolder;
    fs::create_directories(platform::MapPath(program_folder::ConfigDatabaseFolder(resources)));
    return persistence::ToDatabasePath(program_folder::ConfigDatabaseFile(resources));
  }

  int Run(std::vector<std::string> args) {
    return testing::RunCtlIn(folder_.string(), std::move(args), out_, err_);
  }

  platform::testing::TestFolder temp_;
  fs::path folder_;
  fs::path drive_;
  std::ostringstream out_, err_;
};

// Three landed pieces and the old one make 4 in 2 folders. An unverified folder does not fail the
// run. Choosing the day leaves the old folder out, while a server that is not configured and a
// date that does not exist are failures.
TEST_F(VerifyTest, SoundPiecesPassAndOldDaysAreUnverified) {
  ASSERT_EQ(Run({"verify"}), kExitOk) << err_.str();
  EXPECT_EQ(out_.str(),
            "D: 20130104 Gate: unverified, no manifest (1 piece(s) from before manifests)\n"
            "4 piece(s) in 2 folder(s): 0 damaged, 1 folder(s) unverified\n");
  ASSERT_EQ(Run({"verify", "--day", "2013-01-05", "--json"}), kExitOk);
  EXPECT_EQ(out_.str(),
            "{\"folders\":1,\"pieces\":3,\"repaired\":false,\"damaged\":[],\"unverified\":[]}\n");
  EXPECT_EQ(Run({"verify", "--server", "Nobody"}), kExitFailure);
  EXPECT_EQ(Run({"verify", "--day", "2013-02-30"}), kExitFailure);
}

TEST_F(VerifyTest, ReportsEachDamage) {
  // The line is the end of the expected report line, from the channel on; its last word is the
  // fault name, which the JSON check reuses.
  struct Case {
    const char* name;
    void (*damage)(const fs::path& piece);
    const char* line;
  };
  const Case cases[] = {
      {"truncated", [](const fs::path& p) { fs::resize_file(p, 100); },
       "CH01/20130105083000-20130105090000-1.mp4: short"},
      {"flipped byte",
       [](const fs::path& p) {
         // Opening for reading and writing keeps the other bytes. The length stays 5000, so only
         // the hash can tell, and the fault must be corrupt and not short.
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(2500);
         f.put('!');
       },
       "CH01/20130105083000-20130105090000-1.mp4: corrupt"},
      {"deleted", [](const fs::path& p) { fs::remove(p); },
       "CH01/20130105083000-20130105090000-1.mp4: missing"},
      {"empty", [](const fs::path& p) { fs::resize_file(p, 0); },
       "CH01/20130105083000-20130105090000-1.mp4: empty"},
      {"extra file",
       [](const fs::path& p) {
         // The listed pieces stay whole here; the damage is one more file that the manifest does
         // not know.
         std::ofstream(p.parent_path() / "20130105100000-20130105110000-1.mp4") << "stray";
       },
       "CH01/20130105100000-20130105110000-1.mp4: unlisted"},
  };
  for (const Case& c : cases) {
    c.damage(Piece(1));
    EXPECT_EQ(Run({"verify", "--day", "2013-01-05"}), kExitFailure) << c.name;
    EXPECT_NE(out_.str().find(std::string("D: 20130105 Gate ") + c.line + "\n"), std::string::npos)
        << c.name << ":\n"
        << out_.str();
    EXPECT_NE(out_.str().find("1 damaged"), std::string::npos) << c.name;
    EXPECT_EQ(Run({"verify", "--json", "--day", "2013-01-05"}), kExitFailure) << c.name;
    // Takes the text after the last space, for example "short", to look for it as the JSON fault.
    const std::string fault = std::string(c.line).substr(std::string(c.line).rfind(' ') + 1);
    EXPECT_NE(out_.str().find("\"fault\":\"" + fault + "\""), std::string::npos) << out_.str();
    // Removes the manifest along with the pieces, so the next case starts from three sound ones
    // and "1 damaged" holds again.
    fs::remove_all(Server(kDay));
    LandPieces();
  }
}

// The piece goes on the missed pieces, which a running engine reads at each
// pass; the stored progress, which a running engine overwrites, is left.
TEST_F(VerifyTest, RepairMovesAsideAndListsThePieceToFetchAgain) {
  // Overwrites the first byte, '0', with '#'; the length is unchanged, so the piece is corrupt.
  std::fstream(Piece(1), std::ios::in | std::ios::out | std::ios::binary).put('#');
  persistence::BackupProgress progress{};
  std::strcpy(progress.szServerName, "Gate");
  progress.day = {2013, 1, 0, 9, 0, 0, 0, 0};
  progress.channelCount = 2;
  progress.channel = 1;
  progress.done = 1;
  ASSERT_TRUE(persistence::SaveProgress(Database(), "Gate", progress));
  ASSERT_EQ(Run({"progress", "show", "Gate"}), kExitOk);
  // Saved as text before the repair, to be compared with the same command's output at the end.
  const std::string progressBefore = out_.str();

  // Together with the time taken after the run, this brackets the row's next try without needing a
  // fixed clock.
  const platform::CalendarTime before = platform::Now();
  // The repair works, yet the exit code is still failure, because damage was found.
  ASSERT_EQ(Run({"verify", "--repair"}), kExitFailure);
  EXPECT_NE(out_.str().find("corrupt (moved aside as ~20130105083000-20130105090000-1.damaged)"),
            std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("Gate fetches 1 damaged piece(s) again at its next pass"),
            std::string::npos)
      << out_.str();
  // The piece must be gone under its own name and present under the new one: moved, not deleted.
  EXPECT_FALSE(fs::exists(Piece(1)));
  EXPECT_TRUE(fs::exists(Piece(1).parent_path() / "~20130105083000-20130105090000-1.damaged"));

  std::vector<persistence::MissedPiece> rows;
  ASSERT_EQ(persistence::LoadMissedPieces(Database(), "Gate", &rows), 1);
  ASSERT_EQ(rows.size(), 1u);
  const persistence::MissedPiece& row = rows[0];
  EXPECT_TRUE(persistence::KnownByChannelName(row));
  EXPECT_EQ(row.channelName, "CH01");
  EXPECT_EQ(row.piece, kPieces[1][1]);
  // The times come from the file name: 20130105083000 is 8:30 on 5 January, and the number after
  // the last dash becomes the cell.
  EXPECT_EQ(row.start, platform::testing::LocalTime(2013, 1, 5, 8, 30, 0));
  EXPECT_EQ(row.end, platform::testing::LocalTime(2013, 1, 5, 9, 0, 0));
  EXPECT_EQ(row.cell, 1);
  EXPECT_EQ(row.reason, "damaged on disk");
  EXPECT_EQ(row.tries, 0);
  EXPECT_GE(row.nextTry, before);
  EXPECT_LE(row.nextTry, platform::Now());
  ASSERT_EQ(Run({"missed", "Gate"}), kExitOk);
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the line and leaves the varying time after "next" open.
  EXPECT_EQ(out_.str().rfind("Gate\tchannel ? (CH01)\t" + std::string(kPieces[1][1]) +
                                 "\tdamaged on disk, 0 tries, next ",
                             0),
            0u)
      << out_.str();
  ASSERT_EQ(Run({"progress", "show", "Gate"}), kExitOk);
  EXPECT_EQ(out_.str(), progressBefore);
  // What is left is sound, and the manifest no longer names the piece.
  EXPECT_EQ(Run({"verify", "--day", "2013-01-05"}), kExitOk) << out_.str();
}

// After a writer was killed inside a transaction, the tool starts and reads
// what was there before.
TEST_F(VerifyTest, StartsAfterAWriterWasKilledMidTransaction) {
  const std::string db = Database();
  // Puts the one row into the database that must still be there after the killed transaction.
  ASSERT_EQ(Run({"resume", "Gate", "--day", "2013-01-05"}), kExitOk);
  // With a cache of two pages, 300 rows of about 300 characters do not fit in memory, so SQLite
  // writes changed pages to the file before any commit. The kill then leaves a file that needs
  // rolling back.
  std::string sql = "PRAGMA cache_size=2; BEGIN; delete from backupprogress;";
  for (int i = 0; i < 300; ++i)
    sql += "insert into backupprogress values('x" + std::to_string(i) + "', '" +
           std::string(300, 'z') + "');";
  ASSERT_TRUE(persistence::testing::KillInsideTransaction(db, sql));
  // The journal left behind shows that the kill came inside the transaction; without it the read
  // below would prove nothing.
  ASSERT_TRUE(fs::exists(db + "-journal"));
  ASSERT_EQ(Run({"progress", "show"}), kExitOk) << err_.str();
  // The deleted row is back and none of the inserted ones shows, so the next open rolled the whole
  // transaction back.
  EXPECT_EQ(out_.str(), "Gate\tnext day to back up 2013-01-05, from channel 1\n");
}

}  // namespace
}  // namespace ctl
