/*
 * Runs the recolta-ctl commands inside the test process and checks their exit codes, output, error
 * text and what they leave on disk. Tests go through a fixture that lays out a small program
 * folder and captures both output streams. Many then follow a set command with a show command, so
 * a value is proven by reading it back. Where a state normally comes from the engine, such as
 * progress, missed pieces, a channel count or status.json, the test writes it through the
 * persistence code or as a file, then asks the tool to show it.
 */
#include "ctl/ctl_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "ctl/testing/run_ctl.h"
#include "persistence/config_store.h"
#include "persistence/missed_pieces.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_log.h"
#include "platform/data_protection.h"
#include "platform/folder_lock.h"
#include "platform/local_time.h"
#include "platform/program_folder.h"
#include "platform/testing/test_folder.h"
#include "program_folder/config_database.h"
#include "program_folder/language_folder.h"

namespace ctl {
namespace {

namespace fs = std::filesystem;

// Gives a test its own program folder and key file. The folder and key file overrides and the
// system log are process-wide, so TearDown has to put them back or the next test in this process
// would inherit them.
class CtlTest : public ::testing::Test {
 protected:
  // Lays out the least the commands need: a language folder and a Host.ini with three recorders.
  // There is deliberately no database yet, which the tests of missing data rely on; a successful
  // set command makes it.
  void SetUp() override {
    // A failed ASSERT in SetUp makes gtest skip the test body. Without this check an empty path
    // would turn the folders below into paths relative to the working directory.
    ASSERT_FALSE(temp_.Path().empty());
    folder_ = temp_.Path();
    fs::create_directories(folder_ / "English" / "Backup");
    platform::SetKeyFileForTests((folder_ / "key").string());
    // The entries differ on purpose. Gate has a port, O'Brien yard has neither port nor device
    // type and carries an apostrophe and a space in its name, and Depot has an https address and
    // DeviceType 5.
    std::ofstream(folder_ / "Host.ini") << "[Gate]\nAddress=127.0.0.1\nPort=9000\n"
                                        << "[O'Brien yard]\nAddress=10.0.0.2\n"
                                        << "[Depot]\nAddress=https://10.0.0.3\nDeviceType=5\n";
  }
  // Runs before the fixture's members are destroyed, so the log is closed while temp_ still
  // exists.
  void TearDown() override {
    persistence::TheSystemLog().Close();
    platform::SetProgramFolderForTests("");
    platform::SetKeyFileForTests("");
  }

  // Runs one command line against folder_. The tests compare out_ and err_ with exact text after
  // several calls in a row, so they depend on a call leaving nothing of the previous one in the
  // streams.
  int Run(std::vector<std::string> args) {
    return testing::RunCtlIn(folder_.string(), std::move(args), out_, err_);
  }

  // Declared before the other members and so destroyed after them; folder_ is just a copy of its
  // path.
  platform::testing::TestFolder temp_;
  fs::path folder_;
  std::ostringstream out_, err_;
};

// Exit code 2 covers command lines that cannot be understood: no command, an unknown one, a
// missing option or an unknown option. Asking for help is a success, although it also runs no
// command.
TEST_F(CtlTest, UsageErrorsExitWithTwo) {
  EXPECT_EQ(Run({}), kExitUsage);
  EXPECT_EQ(Run({"frobnicate"}), kExitUsage);
  EXPECT_EQ(Run({"plan", "set", "Gate"}), kExitUsage);  // no --type
  EXPECT_EQ(Run({"plan", "set", "Gate", "--type", "1", "--bogus", "x"}), kExitUsage);
  EXPECT_EQ(Run({"resume", "Gate"}), kExitUsage);
  EXPECT_EQ(Run({"--help"}), kExitOk);
}

// Servers fails here even though Host.ini already lists recorders: a missing database is an error,
// not an empty result. The log command is checked apart because it reports a missing system log
// instead.
TEST_F(CtlTest, ReadingCommandsNeedTheDatabase) {
  for (auto args : std::vector<std::vector<std::string>>{
           {"servers"}, {"params", "show"}, {"plan", "show", "Gate"}, {"progress", "show"}}) {
    EXPECT_EQ(Run(args), kExitFailure) << args[0];
    EXPECT_NE(err_.str().find("no configuration database"), std::string::npos);
  }
  EXPECT_EQ(Run({"log"}), kExitFailure);
  EXPECT_NE(err_.str().find("no system log"), std::string::npos);
}

// Reading and writing commands must both refuse a file that SQLite cannot open as a database.
// Creating a fresh one over it would destroy what might still be recovered, so the message must
// name the file and say it was left alone.
TEST_F(CtlTest, ADamagedDatabaseIsNamedAndNeverWritten) {
  const fs::path database = folder_ / "English" / "Backup" / "BackupPara" / "AutoBackup.db";
  fs::create_directories(database.parent_path());
  const std::string garbage = "this is no database, but it may be all that is left\n";
  std::ofstream(database, std::ios::binary) << garbage;
  // The set and resume commands matter most in this list, since they would otherwise create or
  // change the database.
  for (auto args : std::vector<std::vector<std::string>>{{"servers"},
                                                         {"params", "show"},
                                                         {"params", "set", "DiskFull", "1"},
                                                         {"plan", "set", "Gate", "--type", "1"},
                                                         {"resume", "Gate", "--day", "2024-02-29"},
                                                         {"progress", "show"}}) {
    EXPECT_EQ(Run(args), kExitFailure) << args[0];
    EXPECT_EQ(err_.str(), "recolta-ctl: The configuration database " + database.string() +
                              " cannot be used (file is not a database); it was left as it is. "
                              "Move it aside to start with an empty configuration, or put back a "
                              "good copy.\n");
  }
  // Binary mode keeps line endings untouched, so the comparison shows that the file is byte for
  // byte the same after all the commands.
  std::ifstream in(database, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

// Values are checked before they are stored. AutoReconInterval takes 3 in the next test but not 4
// here, SaveDisk_d takes YES but not yes, and Colour is no known key. Drives.ini maps D, which
// enabling SaveDisk_d requires.
TEST_F(CtlTest, ParamsRoundTripAndRefuseBadValues) {
  std::ofstream(folder_ / "Drives.ini") << "[Drives]\nD=" << (folder_ / "D").string() << "\n";
  EXPECT_EQ(Run({"params", "set", "DiskFull", "1"}), kExitOk);
  EXPECT_EQ(Run({"params", "set", "SaveDisk_d", "YES"}), kExitOk);
  EXPECT_EQ(Run({"params", "set", "AutoReconInterval", "4"}), kExitFailure);
  EXPECT_EQ(Run({"params", "set", "SaveDisk_d", "yes"}), kExitFailure);
  EXPECT_EQ(Run({"params", "set", "SaveDisk_b", "YES"}), kExitFailure);
  EXPECT_EQ(Run({"params", "set", "Colour", "1"}), kExitFailure);
  // Keys that were never set are listed too, with an empty value and the behaviour that follows
  // from it, as for SaveDisk_e and AutoReconInterval. The refused 4 must therefore not appear.
  ASSERT_EQ(Run({"params", "show"}), kExitOk);
  // Each value with what the engine makes of it.
  for (const char* line :
       {"DiskFull=1  (when the disks are full, stop and sound the alarm)\n",
        "SaveDisk_d=YES  (back up to this drive)\n", "SaveDisk_e=  (not used for backups)\n",
        "AutoReconInterval=  (never reconnect)\n"})
    EXPECT_NE(out_.str().find(line), std::string::npos) << line << out_.str();
}

// The reply depends on whether another process holds the folder lock. Without a holder the value
// waits for the engine's next start; with one, the reply gives the holder's pid and the time
// within which it takes the value up.
TEST_F(CtlTest, ParamsSetSaysWhetherARunningHostTakesItUp) {
  EXPECT_EQ(Run({"params", "set", "AutoReconInterval", "3"}), kExitOk);
  EXPECT_EQ(out_.str(),
            "AutoReconInterval=3  (reconnect every 120 s)\n"
            "no recolta-host runs on this folder: the engine reads it when it starts\n");
  // This process stands in for a host on the folder.
  const platform::FolderLock lock = platform::FolderLock::Take(folder_.string());
  ASSERT_EQ(lock.Outcome(), platform::FolderLockOutcome::kTaken);
  // Read before the fork, because the child expects the pid of the lock's holder, and getpid() in
  // the child would return the child's own.
  const std::string pid = std::to_string(getpid());
  // A lock of our own process reads as nobody's: ask from a child.
  if (pid_t child = fork(); child == 0) {
    // The child calls RunCtl directly with streams of its own and does not use the fixture's Run.
    std::ostringstream out, err;
    const int status =
        RunCtl({"--folder", folder_.string(), "params", "set", "DiskFull", "0"}, out, err);
    // A failed EXPECT in the child would be recorded in the child's copy of gtest and lost to the
    // parent, so the result is folded into one flag and handed over as the exit status.
    const bool said =
        out.str() ==
        "DiskFull=0  (when the disks are full, release the oldest day)\nrecolta-host (pid " + pid +
            ") takes it up within 5 s\n";
    // _exit ends the child at once. A plain return would carry on with the fixture's teardown and
    // the remaining tests in a second process.
    _exit(status == kExitOk && said ? 0 : 1);
  } else {
    int status = 0;
    // Waiting here also keeps the lock held until the child has finished asking.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// Drives.ini maps D but not Q. Switching a drive on needs a folder to write to, so YES is refused
// for Q and the message says what to add; NO needs no folder and is accepted for Q as well.
TEST_F(CtlTest, ADriveIsEnabledOnlyWhenTheMapHasIt) {
  std::ofstream(folder_ / "Drives.ini") << "[Drives]\nD=" << (folder_ / "D").string() << "\n";
  EXPECT_EQ(Run({"params", "set", "SaveDisk_q", "YES"}), kExitFailure);
  EXPECT_NE(err_.str().find("drive Q is not in " + (folder_ / "Drives.ini").string() +
                            ": map it there first (Q=/folder)"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(Run({"params", "set", "SaveDisk_q", "NO"}), kExitOk);  // off is always fine
  EXPECT_EQ(Run({"params", "set", "SaveDisk_d", "YES"}), kExitOk) << err_.str();
  ASSERT_EQ(Run({"params", "show"}), kExitOk);
  // The space after NO is part of the search: it ends the value, so a longer word beginning with
  // NO would not match.
  EXPECT_NE(out_.str().find("SaveDisk_q=NO "), std::string::npos) << out_.str();
}

// Covers the checks a plan must pass before it is saved, then one valid plan for the recorder with
// the apostrophe, whose name has to survive being stored and looked up.
TEST_F(CtlTest, PlansOfKnownServersOnly) {
  EXPECT_EQ(Run({"plan", "set", "Nobody", "--type", "1"}), kExitFailure);
  EXPECT_NE(err_.str().find("unknown server"), std::string::npos);
  EXPECT_EQ(Run({"plan", "set", "Gate", "--type", "9"}), kExitFailure);
  // Channels run from 1 to 64 on the command line. 0 and 65 lie just outside, and 0-3 shows that a
  // range is refused when one of its ends is, not cut down to 1-3.
  for (const char* channels : {"0", "65", "0-3"}) {
    EXPECT_EQ(Run({"plan", "set", "Gate", "--type", "1", "--channels", channels}), kExitFailure)
        << channels;
    EXPECT_NE(err_.str().find("bad channel list (1-64"), std::string::npos) << err_.str();
  }
  // The end of the range lies before its start, so the plan is refused and the two dates are not
  // swapped.
  EXPECT_EQ(Run({"plan", "set", "Gate", "--type", "1", "--range", "2024-03-05", "2024-03-01"}),
            kExitFailure);
  ASSERT_EQ(Run({"plan", "set", "O'Brien yard", "--type", "Motion", "--channels", "1", "--days",
                 "mon", "--hours", "8-9", "--range", "2024-03-01", "2024-03-05"}),
            kExitOk);
  ASSERT_EQ(Run({"plan", "show", "O'Brien yard"}), kExitOk);
  EXPECT_NE(out_.str().find("date range, start: 2024-03-01, end: 2024-03-05"), std::string::npos);
  // Channels counted from 1, as the windows and the status show them.
  EXPECT_NE(out_.str().find("\nchannel 1:\n"), std::string::npos) << out_.str();
  // With --channels 1, no other channel has anything set. Neither a second single channel nor a
  // grouped heading may show up.
  EXPECT_EQ(out_.str().find("\nchannel 2"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find("\nchannels"), std::string::npos) << out_.str();
  // A row has 24 cells, one for each hour from 0. Hours 8-9 include both ends, so eight dots come
  // first, then cells 8 and 9 hold 2, the number that Motion is stored as, and fourteen dots
  // follow.
  EXPECT_NE(out_.str().find("  mon              ........22.............."), std::string::npos);
  ASSERT_EQ(Run({"servers"}), kExitOk);
  // A port or device type missing from Host.ini is shown as 0. Depot's 5 comes from its DeviceType
  // line.
  EXPECT_NE(out_.str().find("O'Brien yard\t10.0.0.2:0\ttype 0\tHost.ini"), std::string::npos);
  EXPECT_NE(out_.str().find("Depot\thttps://10.0.0.3:0\ttype 5\tHost.ini"), std::string::npos);
}

// A recorder without a setting of its own shows 2 pieces at once. Changing O'Brien yard to 4 must
// leave Gate at 2, and the reply says that the host takes the number up at its next start.
TEST_F(CtlTest, PiecesAtOnceOfARecorderOfHostIni) {
  ASSERT_EQ(Run({"plan", "set", "Gate", "--type", "1"}), kExitOk);  // makes the database
  ASSERT_EQ(Run({"servers"}), kExitOk);
  EXPECT_NE(out_.str().find("Gate\t127.0.0.1:9000\ttype 0\tHost.ini\t2 at once\n"),
            std::string::npos)
      << out_.str();
  ASSERT_EQ(Run({"servers", "set", "O'Brien yard", "--pieces-at-once", "4"}), kExitOk)
      << err_.str();
  EXPECT_EQ(out_.str(), "O'Brien yard: 4 piece(s) at once from the host's next start\n");
  ASSERT_EQ(Run({"servers"}), kExitOk);
  EXPECT_NE(out_.str().find("O'Brien yard\t10.0.0.2:0\ttype 0\tHost.ini\t4 at once\n"),
            std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("Gate\t127.0.0.1:9000\ttype 0\tHost.ini\t2 at once\n"),
            std::string::npos);
  // Each case gives the exit code and a part of the message. A value outside 1-8 or an unknown
  // recorder is a failure (1), a missing or unknown option a usage error (2). 100000000000 does
  // not fit in 32 bits and must be refused like any other number out of range.
  const struct {
    std::vector<std::string> args;
    int exit;
    const char* error;
  } cases[] = {
      {{"servers", "set", "Gate", "--pieces-at-once", "0"}, kExitFailure, "1-8"},
      {{"servers", "set", "Gate", "--pieces-at-once", "9"}, kExitFailure, "1-8"},
      {{"servers", "set", "Gate", "--pieces-at-once", "x"}, kExitFailure, "1-8"},
      {{"servers", "set", "Gate", "--pieces-at-once", "100000000000"}, kExitFailure, "1-8"},
      {{"servers", "set", "Nobody", "--pieces-at-once", "2"}, kExitFailure, "no recorder"},
      {{"servers", "set", "Gate"}, kExitUsage, "needs --pieces-at-once"},
      {{"servers", "set", "Gate", "--colour", "red"}, kExitUsage, "unknown option"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), c.exit) << c.args.back();
    EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
  }
  // None of the refused commands may have changed the stored value, so Gate still shows 2.
  ASSERT_EQ(Run({"servers"}), kExitOk);
  EXPECT_NE(out_.str().find("Gate\t127.0.0.1:9000\ttype 0\tHost.ini\t2 at once\n"),
            std::string::npos);
}

// 2024 is a leap year, so February 29 is accepted and February 30 is not. A resume point set by
// hand starts at channel 1 and knows no channel count, which is why the line lacks the "of 4" seen
// further down.
TEST_F(CtlTest, ResumePointsAndProgress) {
  EXPECT_EQ(Run({"resume", "Gate", "--day", "2024-02-30"}), kExitFailure);
  ASSERT_EQ(Run({"resume", "Gate", "--day", "2024-02-29"}), kExitOk);
  EXPECT_EQ(out_.str(), "Gate resumes at 2024-02-29, channel 1\n");
  ASSERT_EQ(Run({"progress", "show"}), kExitOk);
  EXPECT_EQ(out_.str(), "Gate\tnext day to back up 2024-02-29, from channel 1\n");
  ASSERT_EQ(Run({"progress", "show", "O'Brien yard"}), kExitOk);
  EXPECT_EQ(out_.str(), "O'Brien yard\tno progress\n");

  // As the engine stores it: channel index, its count, done or started.
  struct Case {
    int channel, count, done;
    const char* shown;
  } cases[] = {
      {3, 4, 1, "Gate\tnext day to back up 2024-03-01, from channel 1 of 4\n"},
      {1, 4, 1, "Gate\tnext day to back up 2024-02-29, from channel 3 of 4\n"},
      {2, 4, 0, "Gate\tnext day to back up 2024-02-29, from channel 3 of 4\n"},
  };
  // The test now calls the persistence code itself, so the program folder and language resources
  // have to be set up in that order before the database path can be built from them.
  platform::SetProgramFolderForTests(folder_.string());
  ASSERT_TRUE(program_folder::SetUpLanguageResources());
  const std::string db = persistence::ToDatabasePath(
      program_folder::ConfigDatabaseFile(program_folder::Resources().languageFolder));
  for (const auto& c : cases) {
    // Zeroed first, so that fields the test does not set hold no stray values when the record is
    // saved.
    persistence::BackupProgress progress{};
    std::strcpy(progress.szServerName, "Gate");
    progress.day.wYear = 2024;
    progress.day.wMonth = 2;
    progress.day.wDay = 29;
    progress.channel = static_cast<std::uint8_t>(c.channel);
    progress.channelCount = static_cast<std::uint8_t>(c.count);
    progress.done = static_cast<std::uint8_t>(c.done);
    // Saving replaces Gate's earlier record; the exact comparison below would fail if a second
    // line appeared.
    ASSERT_TRUE(persistence::SaveProgress(db, "Gate", progress));
    ASSERT_EQ(Run({"progress", "show", "Gate"}), kExitOk);
    EXPECT_EQ(out_.str(), c.shown);
  }
}

// The different spellings, with one or two ampersands, in either case, without any or as a number,
// must all be stored as type 4. Hour 3 fills the fourth cell, hence three dots before the 4. Three
// ampersands are refused, and the message lists the words that work.
TEST_F(CtlTest, RecordTypesByWordWithTheValidWordsWhenRefused) {
  for (const char* word : {"A&M", "a&&m", "AM", "4"}) {
    ASSERT_EQ(Run({"plan", "set", "Gate", "--type", word, "--hours", "3"}), kExitOk) << word;
    ASSERT_EQ(Run({"plan", "show", "Gate"}), kExitOk);
    EXPECT_NE(out_.str().find("  sun              ...4...................."), std::string::npos)
        << word << "\n"
        << out_.str();
  }
  EXPECT_EQ(Run({"plan", "set", "Gate", "--type", "A&&&M"}), kExitFailure);
  EXPECT_NE(err_.str().find("(NO, All, Motion, Alarm, A&M or A&&M, Manual, or 0-5)"),
            std::string::npos)
      << err_.str();
}

// A plan is set for all 64 channels as long as the recorder's channel count is unknown. Channels
// with the same grid share one heading, so the listing reads 1-64 at first and 1-4 once the count
// is stored.
TEST_F(CtlTest, PlanShowKeepsToTheRecordersChannels) {
  ASSERT_EQ(Run({"plan", "set", "Gate", "--type", "All", "--hours", "1"}), kExitOk);
  ASSERT_EQ(Run({"plan", "show", "Gate"}), kExitOk);
  // Before the first login every set row shows, with the reason, in one grid.
  EXPECT_NE(out_.str().find("\nchannels 1-64:\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("has not logged in yet"), std::string::npos);

  platform::SetProgramFolderForTests(folder_.string());
  ASSERT_TRUE(program_folder::SetUpLanguageResources());
  const std::string db = persistence::ToDatabasePath(
      program_folder::ConfigDatabaseFile(program_folder::Resources().languageFolder));
  // Loading, changing and saving keeps the hours set above. Only the channel count differs, which
  // stands in for what a login would bring.
  persistence::BackupPlan plan;
  ASSERT_TRUE(persistence::LoadPlan(db, "Gate", &plan));
  plan.channelCount = 4;
  ASSERT_TRUE(persistence::SavePlan(db, "Gate", plan));
  ASSERT_EQ(Run({"plan", "show", "Gate"}), kExitOk);
  const std::string text = out_.str();
  EXPECT_NE(text.find("\nchannels 1-4:\n"), std::string::npos) << text;
  // The rows for channels 5 to 64 are still in the saved plan, so these checks make sure that the
  // listing leaves them out.
  EXPECT_EQ(text.find("1-5"), std::string::npos) << text;
  EXPECT_EQ(text.find("-64"), std::string::npos) << text;
  EXPECT_EQ(text.find("has not logged in yet"), std::string::npos);
}

// The missed command lists the pieces from the database, for every recorder or for one. The status
// command adds their number, although status.json itself says nothing about them.
TEST_F(CtlTest, MissedPiecesAreListedAndCountedInTheStatus) {
  ASSERT_EQ(Run({"params", "set", "DiskFull", "0"}), kExitOk);  // makes the database
  const std::string db = persistence::ToDatabasePath(
      program_folder::ConfigDatabaseFile(program_folder::Resources().languageFolder));
  ASSERT_EQ(Run({"missed"}), kExitOk);
  EXPECT_EQ(out_.str(), "no missed pieces\n");
  // Channel index 1 is shown as channel 2. In the times the third number is the weekday and the
  // fourth the day, so {2026, 12, 5, 19, 6, 30} prints as 2026-12-19 06:30:00. The second channel
  // name is a terminal sequence that clears the screen; it must come out as visible \x1B text.
  const persistence::MissedPiece pieces[] = {
      {"Gate", 1, "Door", "20261218080000-20261218085959-1.mp4", 0, 0, 1, "playback refused", 4,
       platform::SystemTimeToTime({2026, 12, 5, 19, 6, 30, 0, 0})},
      {"O'Brien yard", 0, "\x1b[2J", "20261218090000-20261218095959-2.mp4", 0, 0, 2, "no data", 3,
       platform::SystemTimeToTime({2026, 12, 5, 19, 7, 0, 0, 0})},
  };
  for (const auto& piece : pieces) ASSERT_EQ(persistence::SaveMissedPiece(db, piece), 1);
  ASSERT_EQ(Run({"missed"}), kExitOk);
  EXPECT_EQ(out_.str(),
            "Gate\tchannel 2 (Door)\t20261218080000-20261218085959-1.mp4\tplayback refused, 4 "
            "tries, next 2026-12-19 06:30:00\n"
            "O'Brien yard\tchannel 1 (\\x1B[2J)\t20261218090000-20261218095959-2.mp4\tno data, 3 "
            "tries, next 2026-12-19 07:00:00\n");
  ASSERT_EQ(Run({"missed", "Gate"}), kExitOk);
  EXPECT_EQ(out_.str().find("O'Brien"), std::string::npos) << out_.str();
  EXPECT_EQ(Run({"missed", "Nobody"}), kExitFailure);

  // The server list is empty and the time is now, so the line about two missed pieces can come
  // from nowhere but the database.
  std::ofstream(folder_ / "status.json")
      << "{\"updated\": " << std::time(nullptr) << ", \"servers\": []}\n";
  ASSERT_EQ(Run({"status"}), kExitOk) << err_.str();
  EXPECT_NE(out_.str().find("2 missed piece(s) wait for another try: recolta-ctl missed\n"),
            std::string::npos)
      << out_.str();
}

// Follows status.json through its states: absent, complete, and cut off in the middle. Absent and
// unreadable files are failures with different messages, so a user can tell them apart.
TEST_F(CtlTest, StatusShowsTheEnginesFileAsATableOrAsItIs) {
  EXPECT_EQ(Run({"status"}), kExitFailure);
  EXPECT_NE(err_.str().find("no status at"), std::string::npos);
  // The time has to be the current one. The check further down expects no remark that the engine
  // seems not to be running.
  const std::string json =
      "{\n  \"updated\": " + std::to_string(std::time(nullptr)) +
      ",\n  \"servers\": [\n    {\"server\": \"Gate\", \"logged_in\": true, \"state\": "
      "\"backing up\", \"day\": \"2024-02-29\", \"channel\": 2, \"channel_name\": "
      "\"Parking\", \"piece\": \"080000-090000.mp4\", \"piece_bytes\": 1500000, "
      "\"percent\": 40, \"bytes_per_second\": 2500, \"last_error\": \"\"}\n  ]\n}\n";
  std::ofstream(folder_ / "status.json") << json;
  // With --json the file is passed on unchanged, down to its spacing, not parsed and written anew.
  ASSERT_EQ(Run({"status", "--json"}), kExitOk);
  EXPECT_EQ(out_.str(), json);
  ASSERT_EQ(Run({"status"}), kExitOk);
  const std::string table = out_.str();
  // rfind with position 0 can match just at the start, so this tests that the table begins with
  // its heading.
  EXPECT_EQ(table.rfind("SERVER", 0), 0u);
  EXPECT_NE(table.find("Gate"), std::string::npos);
  EXPECT_NE(table.find("080000-090000.mp4"), std::string::npos);
  // Sizes use decimal units: 1500000 bytes become 1.5 MB and 2500 bytes per second 2.5 kB/s. With
  // units of 1024 both numbers would differ.
  EXPECT_NE(table.find("1.5 MB"), std::string::npos);
  EXPECT_NE(table.find("2.5 kB/s"), std::string::npos);
  EXPECT_EQ(table.find("does not seem to be running"), std::string::npos);
  EXPECT_EQ(table.find("RECORDER KEYS"), std::string::npos);  // none pinned yet
  // Sixty-four characters, searched for together with the line end below, so a shortened key would
  // be noticed.
  const std::string key(64, 'a');
  std::ofstream(folder_ / "RecorderKeys.ini") << "[Gate]\nKey=" << key << "\n";
  ASSERT_EQ(Run({"status"}), kExitOk);
  const std::string keys = out_.str();
  EXPECT_NE(keys.find("RECORDER KEYS"), std::string::npos) << keys;
  EXPECT_NE(keys.find("Gate             " + key + "\n"), std::string::npos) << keys;
  EXPECT_EQ(Run({"status", "--yaml"}), kExitUsage);

  // Opening the stream truncates the earlier file, which leaves JSON that breaks off inside the
  // array.
  std::ofstream(folder_ / "status.json") << "{\"servers\": [";
  EXPECT_EQ(Run({"status"}), kExitFailure);
  EXPECT_NE(err_.str().find("cannot be read"), std::string::npos);
}

// Both texts are asked for by the user and so belong on standard output, where they can be piped,
// and not on the error stream.
TEST_F(CtlTest, VersionAndHelpGoToStandardOutput) {
  ASSERT_EQ(Run({"--version"}), kExitOk);
  EXPECT_EQ(out_.str().rfind("recolta-ctl (Recolta) ", 0), 0u);
  ASSERT_EQ(Run({"--help"}), kExitOk);
  EXPECT_EQ(out_.str().rfind("Usage: recolta-ctl", 0), 0u);
  EXPECT_NE(out_.str().find("status [--json]"), std::string::npos);
}

// Entries come out oldest first, and a limit keeps the newest: of Gate's two entries, --limit 1
// leaves "second" and drops "first 1". The entry for Other appears in the unfiltered log even
// though Host.ini has no such recorder.
TEST_F(CtlTest, LogFilteredByServerAndLimited) {
  platform::SetProgramFolderForTests(folder_.string());
  auto& log = persistence::TheSystemLog();
  log.Open(folder_.string() + "\\Stowage.txt", folder_.string() + "\\SysPara.ini");
  log.LogServer(persistence::LOG_INFO, "Gate", "CAM 1", "first %d", 1);
  log.LogServer(persistence::LOG_ERROR, "Other", "", "other");
  log.LogServer(persistence::LOG_WARING, "Gate", "CAM 2", "second");
  // Closed before the command runs, so that the tool reads a finished log, as it would from a
  // process of its own.
  log.Close();
  ASSERT_EQ(Run({"log", "--server", "Gate", "--limit", "1"}), kExitOk);
  EXPECT_NE(out_.str().find("WARING: [Gate][CAM 2] second\n"), std::string::npos);
  EXPECT_EQ(out_.str().find("first"), std::string::npos);
  ASSERT_EQ(Run({"log"}), kExitOk);
  auto all = out_.str();
  EXPECT_LT(all.find("first 1"), all.find("other"));
  EXPECT_LT(all.find("other"), all.find("second"));
  EXPECT_EQ(Run({"log", "--limit", "0"}), kExitFailure);
  // An unknown server is an error, as in the other commands, not an empty log.
  EXPECT_EQ(Run({"log", "--server", "Nobody"}), kExitFailure);
  EXPECT_NE(err_.str().find("unknown server \"Nobody\""), std::string::npos) << err_.str();
}

// The file is spelled Syspara.ini and its key is lower case with spaces around it. The tool must
// find both despite that and replace the one line, keeping the comment, the other section and the
// CR LF endings.
TEST_F(CtlTest, LanguageIsSetInSysParaKeepingItsOtherLines) {
  std::ofstream(folder_ / "Syspara.ini", std::ios::binary)
      << "; switches\r\n[LogFile]\r\nToFile=1\r\n[System]\r\n language = 936\r\n";
  fs::create_directories(folder_ / "German");
  EXPECT_EQ(Run({"params", "set", "Language", "918"}), kExitOk) << err_.str();
  std::ifstream in(folder_ / "Syspara.ini", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "; switches\r\n[LogFile]\r\nToFile=1\r\n[System]\r\nLanguage=918\r\n");
  // Reads the setting back the way the programs do: 918 must lead to the German folder created
  // above.
  ASSERT_TRUE(program_folder::SetUpLanguageResources());
  EXPECT_EQ(program_folder::Resources().languageFolder, folder_.string() + "\\German\\Backup\\");

  // An unknown number, a name in place of a number, an empty value and a number that is too large.
  // The refusal lists the accepted numbers with their languages.
  for (const char* bad : {"7", "German", "", "99999999"}) {
    EXPECT_EQ(Run({"params", "set", "Language", bad}), kExitFailure) << bad;
    EXPECT_NE(err_.str().find("918 German"), std::string::npos) << err_.str();
  }
}

// What the programs read back is what was set: the first [system] section,
// also behind a byte-order mark or when a later section of that name holds
// the key.
TEST_F(CtlTest, LanguageLandsWhereTheProgramsReadIt) {
  // In the first case the mark must neither hide the [system] header nor get lost. In the second
  // the key goes directly below the first [system] header, and the 936 in the later section stays
  // as it was.
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF[system]\nLanguage=936\n",
       "\xEF\xBB\xBF[system]\nLanguage=918\n"},
      {"key only in a later section",
       "[system]\nOther=1\n[LogFile]\nToFile=1\n[system]\nLanguage=936\n",
       "[system]\nLanguage=918\nOther=1\n[LogFile]\nToFile=1\n[system]\nLanguage=936\n"},
  };
  fs::create_directories(folder_ / "German");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Truncated for each case, so nothing of the previous one remains in the file.
    std::ofstream(folder_ / "SysPara.ini", std::ios::binary | std::ios::trunc) << c.before;
    EXPECT_EQ(Run({"params", "set", "Language", "918"}), kExitOk) << err_.str();
    std::ifstream in(folder_ / "SysPara.ini", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, c.after);
    // This closes the loop: if the reader took the later section in the second case, it would find
    // 936 and not end up in the German folder.
    ASSERT_TRUE(program_folder::SetUpLanguageResources());
    EXPECT_EQ(program_folder::Resources().languageFolder, folder_.string() + "\\German\\Backup\\");
  }
}

// Without a file the tool writes a minimal one with just the section and the key.
TEST_F(CtlTest, LanguageMakesSysParaWhenThereIsNone) {
  EXPECT_EQ(Run({"params", "set", "Language", "2052"}), kExitOk) << err_.str();
  std::ifstream in(folder_ / "SysPara.ini");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[system]\nLanguage=2052\n");
}

// Channel names and messages can come from a recorder and hold control characters. Printed raw,
// the CR LF here would start a line that looks like a separate ERROR entry, and the escape
// sequence would change the terminal's colours.
TEST_F(CtlTest, LogShowsRecorderTextEscaped) {
  platform::SetProgramFolderForTests(folder_.string());
  auto& log = persistence::TheSystemLog();
  log.Open(folder_.string() + "\\Stowage.txt", folder_.string() + "\\SysPara.ini");
  log.LogServer(persistence::LOG_NOTE, "Gate", "\x1b[31mCAM\x07",
                "No Record!\r\n2024-01-01 00:00:00 ERROR: [Gate][] forged");
  log.Close();
  ASSERT_EQ(Run({"log"}), kExitOk);
  EXPECT_NE(out_.str().find(" NOTE: [Gate][\\x1B[31mCAM\\x07] No Record!\\x0D\\x0A2024-01-01 "
                            "00:00:00 ERROR: [Gate][] forged\n"),
            std::string::npos)
      << out_.str();
  const std::string text = out_.str();
  // One entry must give exactly one line, so the only line feed is the one that ends it; the one
  // inside the message appears as \x0A.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ(text.find_first_of("\x1b\x07\r"), std::string::npos);
}

}  // namespace
}  // namespace ctl
