// The engine backs up recordings by itself: real device library, simulator
// on loopback, real configuration database, drives of the drive map.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "engine/alert_facts.h"
#include "engine/backup_progress.h"
#include "engine/backup_server.h"
#include "engine/cfg_backup_thread.h"
#include "engine/engine_messages.h"
#include "engine/piece_download.h"
#include "engine/testing/engine_test.h"
#include "persistence/config_store.h"
#include "persistence/missed_pieces.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_params.h"
#include "storage/backup_file_name.h"
#include "storage/day_manifest.h"
#include "storage/testing/power_cut_volume.h"

namespace engine {
namespace {

// The facts the engine hands to a host's alerts while the object lives.
class FactsHeard {
 public:
  FactsHeard() {
    SetAlertSink([this](const AlertFact& fact) {
      platform::LockGuard lock(mutex_);
      facts_.push_back(std::string(fact.kind) + " " + fact.server + (fact.problem ? " P" : " R"));
    });
  }
  ~FactsHeard() { SetAlertSink({}); }
  int Count(const std::string& fact) {
    platform::LockGuard lock(mutex_);
    return static_cast<int>(std::count(facts_.begin(), facts_.end(), fact));
  }
  std::string All() {
    platform::LockGuard lock(mutex_);
    std::string all;
    for (const std::string& f : facts_) all += f + "\n";
    return all;
  }

 private:
  platform::Mutex mutex_;
  std::vector<std::string> facts_ GUARDED_BY(mutex_);
};

namespace fs = std::filesystem;
using persistence::HIK_DEVICE;
using persistence::ServerInfo;
using testing::At;
using testing::DateText;
using testing::EndLine;
using testing::FolderNames;
using testing::ReadAll;

// The position is the channel number used in kFiles, and the text is the folder name below the
// server's folder.
const std::vector<std::string> kChannels = {"ch1", "ch2", "ch3", "ch4"};

// Times are whole minutes. The size follows from length and rate: the first file runs 7200 seconds
// at 10 bytes a second, so it has 72000 bytes.
struct RecordedFile {
  int channel;
  std::uint16_t type;
  int startHour, startMinute, endHour, endMinute;
  std::uint64_t bytesPerSecond;
};

// Record files of one day, and the pieces the plan below selects from them.
const RecordedFile kFiles[] = {
    {0, 0, 8, 0, 10, 0, 10},      // piece 08:00:00-08:59:59, cell All
    {1, 3, 10, 30, 12, 15, 200},  // piece 11:00:00-12:15:00, cell A && M
    {2, 2, 13, 0, 13, 40, 200},   // an Alarm file in a Motion hour: nothing
    {2, 2, 14, 10, 14, 50, 200},  // piece 14:10:00-14:50:00, cell Alarm
    {3, 3, 4, 0, 6, 30, 200},     // pieces 04:00:00-04:59:59 and 06:00:00-06:30:00
};

// The end second belongs to the piece. Where a cell cuts the file, the piece ends at 59:59; where
// the file ends first, it ends with the file, as at 12:15:00.
struct Piece {
  int file;  // index into kFiles
  int startHour, startMinute, startSecond, endHour, endMinute, endSecond;
  int cell;
};

// The first two entries belong to channels 0 and 1, which the tests rely on when they use
// kPieces[0] and kPieces[1]. The second piece crosses from hour 11 into hour 12 and carries the
// cell of hour 12. By length and rate the five hold about 36000, 900000, 480000, 720000 and 360000
// bytes, and the fault limits in the tests are chosen between these sizes.
const Piece kPieces[] = {
    {0, 8, 0, 0, 8, 59, 59, RECORD_ALL},     {1, 11, 0, 0, 12, 15, 0, RECORD_ALARM_MOTION},
    {3, 14, 10, 0, 14, 50, 0, RECORD_ALARM}, {4, 4, 0, 0, 4, 59, 59, RECORD_ALL},
    {4, 6, 0, 0, 6, 30, 0, RECORD_ALL},
};

// Writes the same hours into all seven days, so the result does not depend on the weekday on which
// the test runs. The index is 24 * day + hour: day 2, hour 11 is cell 59. Hours not listed keep
// the zero the caller's memset gave them.
void SetPlanCells(BackupPlan* plan) {
  const std::pair<int, int> cells[] = {
      {4, RECORD_ALL},     {5, RECORD_NO},    {6, RECORD_ALL},     {8, RECORD_ALL},
      {9, RECORD_NO},      {10, RECORD_NO},   {11, RECORD_MOTION}, {12, RECORD_ALARM_MOTION},
      {13, RECORD_MOTION}, {14, RECORD_ALARM}};
  for (auto& row : plan->rows) {
    for (int day = 0; day < 7; ++day) {
      for (auto [hour, value] : cells)
        row.cells[24 * day + hour] = static_cast<std::uint8_t>(value);
    }
  }
}

class BackupTest : public testing::EngineTest {
 protected:
  // Both days are fixed once, so the recordings, the plan and the expected names agree throughout
  // the test.
  BackupTest() {
    yesterday_ = DayStart(AddDays(platform::Now(), -1));
    dayBefore_ = AddDays(yesterday_, -1);
  }

  // Servers with four channels and the record files of the two days before
  // today; a date-range plan over these two days; drive D enabled. The
  // servers download one piece at a time: these cases are built on that
  // order (piece_lanes_test.cpp has several at once).
  void Prepare(const std::vector<std::string>& names, std::uint64_t tmpfsBytes = 0,
               const std::vector<RecordedFile>& files = {std::begin(kFiles), std::end(kFiles)},
               const std::vector<std::string>& channels = kChannels) {
    drive_ = drives_.Add('D', "fixed", tmpfsBytes);
    fs::create_directories(fs::path(ProgramFolder()) / "English" / "Backup" / "BackupPara");
    ASSERT_EQ(persistence::SaveDriveEnabled(DatabasePath(), 'D', true), 1);
    std::vector<ServerInfo> records;
    for (const std::string& name : names) {
      recorder_sim::Recorder& recorder = AddRecorder(name, HIK_DEVICE, channels);
      for (CalendarTime day : {dayBefore_, yesterday_}) {
        for (const RecordedFile& recorded : files) {
          const CalendarTime start = At(day, recorded.startHour, recorded.startMinute, 0);
          const CalendarTime end = At(day, recorded.endHour, recorded.endMinute, 0);
          const recorder_sim::RecordFile file = recorder_sim::MakeGeneratedFile(
              recorded.channel, recorded.type, platform::TimeToSystemTime(start),
              platform::TimeToSystemTime(end), "MARK",
              static_cast<std::uint64_t>(end - start) * recorded.bytesPerSecond);
          recorder.AddRecordFile(recorded.channel, file);
          files_[{name, day}].push_back(file);
        }
      }
      records.push_back(RecordOf(recorder, name));
      records.back().bPiecesAtOnce = static_cast<std::uint8_t>(piecesAtOnce_);
      BackupPlan plan;
      std::memset(&plan, 0, sizeof plan);
      SetPlanCells(&plan);
      plan.startDate = platform::TimeToSystemTime(dayBefore_);
      plan.endDate = DayEndOf(yesterday_);
      plan.endWay = 1;
      ASSERT_EQ(persistence::SavePlan(DatabasePath(), name, plan), 1);
    }
    std::vector<const ServerInfo*> pointers;
    pointers.reserve(records.size());
    for (const ServerInfo& record : records) pointers.push_back(&record);
    ASSERT_EQ(persistence::SaveServerList(DatabasePath(), pointers), 1);
  }

  // Mirrors the engine's tree of drive, _VIDEO_BACKUP_, day, server and channel; the day folder is
  // written like 20000101.
  fs::path ChannelFolder(const std::string& server, CalendarTime day, int channel) const {
    return drive_ / "_VIDEO_BACKUP_" / storage::DayText(day) / server / kChannels[channel];
  }

  // The log uses both forms of the name: the download lines need word set, the "already exist!"
  // lines do not.
  std::string PieceName(CalendarTime day, const Piece& piece, bool word = false) const {
    return storage::BackupFileName(At(day, piece.startHour, piece.startMinute, piece.startSecond),
                                   At(day, piece.endHour, piece.endMinute, piece.endSecond),
                                   piece.cell, word);
  }

  // Every folder of the day holds exactly the pieces of the plan, each with
  // the bytes the recorder served for its range.
  void ExpectDayBackedUp(const std::string& server, CalendarTime day) {
    // Keyed by channel, so that the two pieces of channel 3 end up in one set.
    std::map<int, std::set<std::string>> expected;
    for (const Piece& piece : kPieces) {
      const RecordedFile& recorded = kFiles[piece.file];
      const recorder_sim::RecordFile& file = files_[{server, day}][piece.file];
      const std::string name = PieceName(day, piece);
      expected[recorded.channel].insert(name);
      // The simulator wants seconds from the start of the file. The second file starts at 10:30,
      // so its piece from 11:00:00 to 12:15:00 is the range 1800 to 6300.
      const CalendarTime fileStart = At(day, recorded.startHour, recorded.startMinute, 0);
      const auto bytes = recorder_sim::ExpectedPlaybackBytes(
          file, At(day, piece.startHour, piece.startMinute, piece.startSecond) - fileStart,
          At(day, piece.endHour, piece.endMinute, piece.endSecond) - fileStart);
      ASSERT_TRUE(bytes.has_value());
      EXPECT_FALSE(bytes->empty());
      // Compared as a plain truth value, so a mismatch prints the server and piece name and not
      // the whole content.
      EXPECT_TRUE(ReadAll(ChannelFolder(server, day, recorded.channel) / name) == *bytes)
          << server << " " << name;
    }
    for (int channel = 0; channel < 4; ++channel) {
      std::set<std::string> present;
      if (fs::exists(ChannelFolder(server, day, channel))) {
        for (const auto& entry : fs::directory_iterator(ChannelFolder(server, day, channel))) {
          present.insert(entry.path().filename().string());
        }
      }
      // The sets must be equal, so a leftover partial file or a piece the plan did not select
      // fails the test as surely as a missing one.
      EXPECT_EQ(present, expected[channel]) << server << " channel " << channel;
    }
  }

  bool PumpUntilState(const char* name, int state, unsigned timeoutMs) {
    return PumpUntil([&] { return WorkerState(name) == state; }, timeoutMs);
  }
  // The end line of a pass comes before the day advances and the state is set.
  bool PumpUntilIdle(const char* name, unsigned timeoutMs) {
    return PumpUntil([&] { return WorkerState(name) != THREAD_RUN; }, timeoutMs);
  }
  bool PumpUntilBytes(const fs::path& file, std::uintmax_t bytes, unsigned timeoutMs) {
    return PumpUntil(
        [&] {
          std::error_code error;
          const std::uintmax_t size = fs::file_size(file, error);
          return !error && size >= bytes;
        },
        timeoutMs);
  }

  CalendarTime yesterday_ = 0;
  CalendarTime dayBefore_ = 0;
  int piecesAtOnce_ = 1;
  fs::path drive_;
  // What the recorders hold, by server and day. ExpectDayBackedUp works out the expected bytes
  // from it.
  std::map<std::pair<std::string, CalendarTime>, std::vector<recorder_sim::RecordFile>> files_;
};

// An upper limit, not a delay: the waits end as soon as their condition holds.
constexpr unsigned kPassTimeoutMs = 60000;

TEST_F(BackupTest, TwoServersBackUpTheirDaysByThemselves) {
  Prepare({"Alpha", "Beta"});
  BackupManager& manager = StartManager();
  for (const char* name : {"Alpha", "Beta"}) {
    ASSERT_TRUE(Server(name).LoggedIn());
    EXPECT_EQ(manager.StartBackup(name, 1), 1);
  }
  for (const char* name : {"Alpha", "Beta"}) {
    ASSERT_TRUE(WaitForServerLog(name, EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
    ASSERT_TRUE(PumpUntilIdle(name, kPassTimeoutMs));
    EXPECT_EQ(CountServerLog(name, "****** Backup Plan Begin ,Date: " + DateText(dayBefore_) +
                                       ", time:[0:0:0-23:59:59]"),
              1);
    ExpectDayBackedUp(name, dayBefore_);
    EXPECT_EQ(Server(name).BackupDay(), yesterday_);
    // Saved after the last channel: the store moves it to the next day.
    BackupProgress progress = StoredProgress(name);
    EXPECT_EQ(ProgressDay(progress), yesterday_);
    EXPECT_EQ(progress.channel, 3u);
    EXPECT_EQ(progress.done, 1u);
  }
  // Per server: ch1, ch2 and ch3 (whose second file selects nothing), then ch4.
  EXPECT_EQ(CountLog("INFO:", "Total Download Files 1"), 2 * 3);
  EXPECT_EQ(CountLog("INFO:", "Total Download Files 2"), 2 * 1);

  // The next monitor pass starts the next due day.
  manager.MonitorPass();
  for (const char* name : {"Alpha", "Beta"}) {
    ASSERT_TRUE(WaitForServerLog(name, EndLine("THREAD_NORMAL_EXIT", yesterday_), kPassTimeoutMs));
    ASSERT_TRUE(PumpUntilIdle(name, kPassTimeoutMs));
    ExpectDayBackedUp(name, yesterday_);
    EXPECT_EQ(Server(name).DueDays(), 0);
  }
  // Nothing is due any more: no further pass.
  manager.MonitorPass();
  Pump(200);
  EXPECT_EQ(CountLog("INFO:", "****** Backup Plan Begin ,Date: " + DateText(yesterday_) +
                                  ", time:[0:0:0-23:59:59]"),
            2);
}

TEST_F(BackupTest, RecordersHandedOverAtStartAreBackedUpOnTheFirstTick) {
  Prepare({"Alpha"});
  // Handed over by the host, not stored.
  ASSERT_EQ(persistence::SaveServerList(DatabasePath(), {}), 1);
  BackupManager& manager = StartManager();
  const ServerInfo record = RecordOf(*recorders_[0], "Alpha");
  manager.AddServer(&record);
  // As the first show of the window resumes it: on, but not logged in yet.
  EXPECT_EQ(manager.StartBackup("Alpha", 1), 0);
  EXPECT_FALSE(Server("Alpha").LoggedIn());
  manager.Tick();
  EXPECT_TRUE(Server("Alpha").LoggedIn());
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
  ExpectDayBackedUp("Alpha", dayBefore_);
  EXPECT_EQ(CountServerLog("Alpha", "Login Success Cam:[4]!"), 1);
}

TEST_F(BackupTest, ARecorderThatAllowsOnePlaybackIsBackedUpWithoutARefusal) {
  Prepare({"Alpha"});
  recorders_[0]->SetMaxPlaybacks(1);
  // No rest between playbacks, as the system runs.
  EngineTiming timing = testing::FastTiming();
  timing.worker.pauseMs = 0;
  BackupManager& manager = StartManager(timing);
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
  ExpectDayBackedUp("Alpha", dayBefore_);
  EXPECT_EQ(recorders_[0]->RefusedPlaybacks(), 0);
  EXPECT_EQ(recorders_[0]->PeakPlaybacks(), 1);
}

// Goes over a finished day again and expects the files on the drive to be recognised by name,
// without another download.
TEST_F(BackupTest, SecondPassOverADaySkipsItsFiles) {
  Prepare({"Alpha"});
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  const auto sent = recorders_[0]->DataBytesSent();

  // The first pass has moved the server on to the next day, so the range is set back. It covers a
  // single day, which one pass finishes.
  manager.SetBackupRange("Alpha", 1, dayBefore_, DayEnd(dayBefore_));
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  // The first pass already left one such line, so the wait asks for the second.
  ASSERT_TRUE(
      WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs, 2));
  int skipped = 0;
  for (const testing::LogLine& line : Logs()) {
    skipped += line.level == "WARING:" && line.text.find("already exist!") != std::string::npos;
  }
  // The plan selects five pieces in a day, and all of them are on the drive already.
  EXPECT_EQ(skipped, 5);
  EXPECT_EQ(CountLog("WARING:",
                     "FileItem = 0 file  " + PieceName(dayBefore_, kPieces[0]) + " already exist!"),
            1);
  // The recorder counts the data it sends, so an equal count shows that nothing was fetched and
  // thrown away.
  EXPECT_EQ(recorders_[0]->DataBytesSent(), sent);
  ExpectDayBackedUp("Alpha", dayBefore_);
}

// What a pass relies on is checked first: a piece under its backup name
// that its day's manifest does not list with the length it has is moved
// aside (kept), logged and fetched again, at the first pass of an engine
// over every day, and at each pass over its day.
class UntrustedPieceTest : public BackupTest {
 protected:
  fs::path PiecePath(int piece) const {
    return ChannelFolder("Alpha", dayBefore_, kFiles[kPieces[piece].file].channel) /
           PieceName(dayBefore_, kPieces[piece]);
  }
  fs::path AsidePath(int piece) const {
    std::string stem = PieceName(dayBefore_, kPieces[piece]);
    stem.resize(stem.size() - 4);
    return PiecePath(piece).parent_path() / ("~" + stem + ".damaged");
  }
  void BackUpTheDay(BackupManager& manager) {
    ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
    ASSERT_TRUE(
        WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
    ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
  }
  // The aside copy is kept, and what the pass fetched again is whole.
  void ExpectFetchedAgain(const std::vector<int>& pieces) {
    for (int piece : pieces) {
      EXPECT_TRUE(fs::exists(AsidePath(piece))) << AsidePath(piece);
      fs::remove(AsidePath(piece));
    }
    ExpectDayBackedUp("Alpha", dayBefore_);
  }
  void ExpectLoggedAside(int piece, const char* fault) {
    const std::string path = std::string("D:\\_VIDEO_BACKUP_\\") + storage::DayText(dayBefore_) +
                             "\\Alpha\\" + kChannels[kFiles[kPieces[piece].file].channel] + "\\" +
                             PieceName(dayBefore_, kPieces[piece]);
    EXPECT_EQ(
        CountServerLog("Alpha", "File " + path + " Not Backed Up (" + fault + "), Moved Aside As " +
                                    AsidePath(piece).filename().string() + ", To Download Again."),
        1)
        << path;
  }
};

TEST_F(UntrustedPieceTest, TheFirstPassOfAnEngineChecksEveryDayAndMovesTheProgressBack) {
  Prepare({"Alpha"});
  BackUpTheDay(StartManager());
  StopManager();
  ASSERT_EQ(ProgressDay(StoredProgress("Alpha")), yesterday_);
  fs::resize_file(PiecePath(3), fs::file_size(PiecePath(3)) / 2);
  fs::resize_file(PiecePath(1), 0);
  // Landed, but its manifest line never reached the disk.
  const std::string server =
      std::string("D:\\_VIDEO_BACKUP_\\") + storage::DayText(dayBefore_) + "\\Alpha\\";
  ASSERT_TRUE(storage::RemoveManifestEntries(
      server, {{kChannels[2], PieceName(dayBefore_, kPieces[2])}}, true));

  ClearLogs();
  FactsHeard facts;
  BackupManager& again = StartManager();
  ASSERT_EQ(again.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
  ExpectLoggedAside(3, "short");
  ExpectLoggedAside(1, "empty");
  ExpectLoggedAside(2, "unlisted");
  // Back to the earliest channel with a piece set aside: the second.
  EXPECT_EQ(CountServerLog("Alpha", "Backup Moved Back To " + storage::DayText(dayBefore_) +
                                        ", To Download Set-Aside Files Again."),
            1);
  EXPECT_EQ(CountServerLog("Alpha", "FileItem = 0 file  " + PieceName(dayBefore_, kPieces[1]) +
                                        " already exist!"),
            0);
  ExpectFetchedAgain({1, 2, 3});
  EXPECT_EQ(facts.Count("verify-damage Alpha P"), 1) << facts.All();
}

TEST_F(UntrustedPieceTest, EachPassChecksItsDay) {
  Prepare({"Alpha"});
  BackupManager& manager = StartManager();
  BackUpTheDay(manager);
  fs::resize_file(PiecePath(0), 1);
  manager.SetBackupRange("Alpha", 1, dayBefore_, DayEnd(dayBefore_));
  ClearLogs();
  BackUpTheDay(manager);
  ExpectLoggedAside(0, "short");
  ExpectFetchedAgain({0});
}

TEST_F(BackupTest, ChannelsThatShareANameKeepFoldersOfTheirOwn) {
  // Four cameras recording the same hour; two names differ only in case, one
  // is empty and takes the default name of another.
  std::vector<RecordedFile> files;
  files.reserve(4);
  for (int channel = 0; channel < 4; ++channel) files.push_back({channel, 0, 8, 0, 10, 0, 10});
  Prepare({"Alpha"}, 0, files, {"Camera", "camera", "CAM 4", ""});
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  const fs::path server = drive_ / "_VIDEO_BACKUP_" / storage::DayText(dayBefore_) / "Alpha";
  const std::vector<std::string> folders = {"CAM 4 (3)", "CAM 4 (4)", "Camera (1)", "camera (2)"};
  // The channel folders, beside the day's manifest files.
  std::vector<std::string> present = FolderNames(server);
  std::erase_if(present, [&](const std::string& name) { return !fs::is_directory(server / name); });
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, folders);
  for (const std::string& folder : folders) {
    EXPECT_EQ(FolderNames(server / folder),
              std::vector<std::string>{PieceName(dayBefore_, kPieces[0])})
        << folder;
  }
  for (const testing::LogLine& line : Logs())
    EXPECT_EQ(line.text.find("already exist!"), std::string::npos) << line.text;
  // The log names the channel as its folder does.
  EXPECT_EQ(CountServerLog("Alpha", "Total Download Files 1"), 4);
  const std::vector<testing::LogLine> logs = Logs();
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                          [](const testing::LogLine& line) {
                            return line.channel == "CAM 4 (4)" &&
                                   line.text == "Total Download Files 1";
                          }),
            1);
}

TEST_F(BackupTest, StopDuringADownloadLeavesNothingAndAResumePoint) {
  Prepare({"Alpha"});
  recorders_[0]->SetRate(2000);  // the first piece takes about 18 s
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  const fs::path folder = ChannelFolder("Alpha", dayBefore_, 0);
  const std::string partial = storage::PartialFileName(PieceName(dayBefore_, kPieces[0]));
  ASSERT_TRUE(PumpUntilBytes(folder / partial, 1, kPassTimeoutMs));
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{partial});

  const auto start = std::chrono::steady_clock::now();
  manager.StopBackup("Alpha");
  const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  EXPECT_LT(stopMs, 2000);
  EXPECT_NE(WorkerState("Alpha"), THREAD_RUN);
  EXPECT_TRUE(FolderNames(folder).empty());
  BackupProgress progress = StoredProgress("Alpha");
  EXPECT_EQ(ProgressDay(progress), dayBefore_);
  EXPECT_EQ(progress.channel, 0u);
  EXPECT_EQ(progress.done, 0u);

  // A new engine over the same folder resumes there and completes the day.
  StopManager();
  recorders_[0]->SetRate(0);
  BackupManager& again = StartManager();
  ASSERT_TRUE(again.IsResumeDue("Alpha"));
  ASSERT_EQ(again.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(
      WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs, 2));
  ExpectDayBackedUp("Alpha", dayBefore_);
}

// A stop between a channel's pieces still ends the channel with the count
// of its files.
TEST_F(BackupTest, AStopBetweenPiecesStillCountsTheChannelsFiles) {
  Prepare({"Alpha"}, 0, {kFiles[4]}, kChannels);  // two pieces, 04:00 and 06:00
  recorders_[0]->SetRate(2000);
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  const fs::path folder = ChannelFolder("Alpha", dayBefore_, 3);
  ASSERT_TRUE(PumpUntilBytes(folder / storage::PartialFileName(PieceName(dayBefore_, kPieces[3])),
                             1, kPassTimeoutMs));
  manager.StopBackup("Alpha");
  EXPECT_TRUE(WaitForServerLog("Alpha", "Total Download Files 2", 2000));
}

// The offline notice reaches the engine on the window's thread while the
// worker goes on with the pass; a worker that got there first would take the
// offline device's empty searches for days without recordings. So that the
// test does not hang on how soon this thread runs, the configuration
// database is held while the device goes: the worker's next write of its
// resume point waits until the notice has stopped the pass.
TEST_F(BackupTest, DeviceDropsMidPassAndTheReconnectContinues) {
  Prepare({"Alpha"});
  recorder_sim::Faults faults;
  faults.stallAfterBytes = 200000;  // the first piece is smaller; the second stalls
  recorders_[0]->SetFaults(faults);
  EngineTiming timing = testing::FastTiming();
  timing.worker.pollsWithoutData = 1 << 30;  // the stall is no time-out here
  BackupManager& manager = StartManager(timing);
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  const fs::path partial = ChannelFolder("Alpha", dayBefore_, 1) /
                           storage::PartialFileName(PieceName(dayBefore_, kPieces[1]));
  ASSERT_TRUE(PumpUntilBytes(partial, 200000, kPassTimeoutMs));

  CCfgBackupThread* worker = Server("Alpha").Worker();
  std::atomic<bool> held{false};
  std::atomic<bool> gateFailed{false};
  std::thread gate([&] {
    persistence::SqliteDb db;
    try {
      db.open(DatabasePath().c_str());
      db.execute("BEGIN EXCLUSIVE");
      held = true;
      for (int ms = 0; ms < 60000 && worker->RunFlag(); ++ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      db.execute("ROLLBACK");
    } catch (const persistence::SqliteException&) {
      gateFailed = true;
      held = true;
    }
    db.close();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(recorders_[0]->SetOnline(false));
  const bool disconnected = PumpUntilState("Alpha", SERVER_DISCONNECT, kPassTimeoutMs);
  gate.join();
  ASSERT_FALSE(gateFailed);
  ASSERT_TRUE(disconnected);
  EXPECT_EQ(CountServerLog("Alpha", "Server Disconnect!"), 1);
  EXPECT_EQ(CountServerLog("Alpha", EndLine("SERVER_DISCONNECT", dayBefore_)), 1);
  EXPECT_TRUE(FolderNames(ChannelFolder("Alpha", dayBefore_, 1)).empty());
  EXPECT_FALSE(Server("Alpha").LoggedIn());
  EXPECT_EQ(Server("Alpha").BackupDay(), dayBefore_);

  ASSERT_TRUE(recorders_[0]->SetOnline(true));
  recorders_[0]->SetFaults({});
  manager.ReconnectPass();
  EXPECT_TRUE(Server("Alpha").LoggedIn());
  EXPECT_EQ(CountServerLog("Alpha", "Server Restart The Current Backup Plan After Disconnect!"), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  // Continued at the saved channel: the first channel was not visited again.
  for (const testing::LogLine& line : Logs()) {
    EXPECT_EQ(line.text.find("already exist!"), std::string::npos) << line.text;
  }
  ExpectDayBackedUp("Alpha", dayBefore_);
}

// Two channels; the piece of the last one stalls after kStallAt bytes, so
// that a pass can be caught there.
const std::vector<std::string> kTwoChannels = {"ch1", "ch2"};
const std::vector<RecordedFile> kTwoChannelFiles = {
    {0, 0, 8, 0, 8, 10, 100},  // 60000 bytes
    {1, 0, 4, 0, 4, 30, 200},  // 360000 bytes
};
// Lies between the two file sizes, so the first channel finishes and the second hangs at 100000 of
// its 360000 bytes.
constexpr std::uint64_t kStallAt = 100000;

class LastChannelTest : public BackupTest {
 protected:
  BackupManager& StartInTheLastChannel() {
    Prepare({"Alpha"}, 0, kTwoChannelFiles, kTwoChannels);
    recorder_sim::Faults faults;
    faults.stallAfterBytes = kStallAt;
    recorders_[0]->SetFaults(faults);
    BackupManager& manager = StartManager(Timing());
    EXPECT_EQ(manager.StartBackup("Alpha", 1), 1);
    const fs::path partial =
        ChannelFolder("Alpha", dayBefore_, 1) / storage::PartialFileName(PieceName(dayBefore_, 1));
    EXPECT_TRUE(PumpUntilBytes(partial, kStallAt, kPassTimeoutMs));
    return manager;
  }
  static EngineTiming Timing() {
    EngineTiming timing = testing::FastTiming();
    timing.worker.pollsWithoutData = 1 << 30;  // the stall is no time-out here
    return timing;
  }
  std::string PieceName(CalendarTime day, int channel) const {
    const RecordedFile& file = kTwoChannelFiles[channel];
    return storage::BackupFileName(At(day, file.startHour, file.startMinute, 0),
                                   At(day, file.endHour, file.endMinute, 0), RECORD_ALL, false);
  }
  std::vector<std::string> Pieces(CalendarTime day, int channel) const {
    return FolderNames(ChannelFolder("Alpha", day, channel));
  }
};

// A stop in the last channel must not count as the end of the day: the day stays, and the next
// start fetches just the missing piece.
TEST_F(LastChannelTest, StopKeepsTheDayAndTheNextStartFinishesIt) {
  BackupManager& manager = StartInTheLastChannel();
  manager.StopBackup("Alpha");
  EXPECT_NE(WorkerState("Alpha"), THREAD_RUN);
  EXPECT_EQ(Server("Alpha").BackupDay(), dayBefore_);
  EXPECT_TRUE(Pieces(dayBefore_, 1).empty());

  recorders_[0]->SetFaults({});
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  // The stopped pass logged the first of these lines.
  ASSERT_TRUE(
      WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs, 2));
  EXPECT_EQ(Pieces(dayBefore_, 1), std::vector<std::string>{PieceName(dayBefore_, 1)});
  // It went on at the last channel.
  EXPECT_EQ(
      CountLog("WARING:", "FileItem = 0 file  " + PieceName(dayBefore_, 0) + " already exist!"), 0);
}

// A resume point holds for its own day only. Were its channel applied to the new day, the first
// channel would be skipped.
TEST_F(LastChannelTest, NewPlanDatesStartAtTheFirstChannel) {
  BackupManager& manager = StartInTheLastChannel();
  manager.StopBackup("Alpha");
  // The resume point names the last channel of the day before; the plan now
  // begins on another day, all of whose channels are due.
  recorders_[0]->SetFaults({});
  manager.SetBackupRange("Alpha", 1, yesterday_, DayEnd(yesterday_));
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", yesterday_), kPassTimeoutMs));
  // This is the piece that would be missing if the pass had begun at the stored channel.
  EXPECT_EQ(Pieces(yesterday_, 0), std::vector<std::string>{PieceName(yesterday_, 0)});
  EXPECT_EQ(Pieces(yesterday_, 1), std::vector<std::string>{PieceName(yesterday_, 1)});
}

TEST_F(LastChannelTest, ShutDownResumesThatChannelInTheNextEngine) {
  StartInTheLastChannel();
  StopManager();
  BackupProgress progress = StoredProgress("Alpha");
  EXPECT_EQ(ProgressDay(progress), dayBefore_);
  EXPECT_EQ(progress.channel, 1u);
  EXPECT_EQ(progress.done, 0u);

  recorders_[0]->SetFaults({});
  BackupManager& again = StartManager(Timing());
  EXPECT_EQ(Server("Alpha").BackupDay(), dayBefore_);
  ASSERT_TRUE(again.IsResumeDue("Alpha"));
  ASSERT_EQ(again.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(
      WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs, 2));
  EXPECT_EQ(Pieces(dayBefore_, 0), std::vector<std::string>{PieceName(dayBefore_, 0)});
  EXPECT_EQ(Pieces(dayBefore_, 1), std::vector<std::string>{PieceName(dayBefore_, 1)});
}

// One way a download can fail, with the worker state it must lead to and the error line that goes
// with it.
struct DownloadFault {
  const char* name;
  recorder_sim::Faults faults;
  int state;
  const char* logged;
};

class DownloadFaultTest : public BackupTest, public ::testing::WithParamInterface<DownloadFault> {};

// Follows a failed download through its whole recovery: the pass ends in an error state, the
// monitor pass logs out, the reconnect pass logs in again and restarts, and the day becomes
// complete.
TEST_P(DownloadFaultTest, LogsOutReconnectsAndRestarts) {
  Prepare({"Alpha"});
  recorders_[0]->SetFaults(GetParam().faults);
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(PumpUntilState("Alpha", GetParam().state, kPassTimeoutMs));
  EXPECT_EQ(CountLog("ERROR:", GetParam().logged), 1);
  // The end line of a failed pass follows its state.
  const std::string end = EndLine(WorkerStateName(GetParam().state), dayBefore_);
  ASSERT_TRUE(WaitForServerLog("Alpha", end, kPassTimeoutMs));
  EXPECT_EQ(CountServerLog("Alpha", end), 1);
  // Finished pieces of earlier channels may be there, so only partial files are looked for.
  for (int channel = 0; channel < 4; ++channel) {
    for (const std::string& name : FolderNames(ChannelFolder("Alpha", dayBefore_, channel))) {
      EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
    }
  }

  // CheckWorker answers both download states with a logout and marks the server for a restart.
  // Nothing is downloaded again until the reconnect.
  manager.MonitorPass();
  EXPECT_FALSE(Server("Alpha").LoggedIn());
  EXPECT_TRUE(Server("Alpha").RestartAfterReconnect());
  recorders_[0]->SetFaults({});
  manager.ReconnectPass();
  EXPECT_EQ(CountServerLog("Alpha", "Server Restart The Current Backup Plan After Disconnect!"), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  ExpectDayBackedUp("Alpha", dayBefore_);
}

// The tests that lift the time limits use the same stall. Here the limits stay in force, so it
// ends as a time-out once the second piece hangs.
recorder_sim::Faults Stall() {
  recorder_sim::Faults faults;
  faults.stallAfterBytes = 200000;
  return faults;
}

// The recorder announces the largest 64-bit size, so no amount of received data can look complete.
// This has to end as an error, not as a time-out.
recorder_sim::Faults ClaimEndlessSize() {
  recorder_sim::Faults faults;
  faults.claimedTotalBytes = std::numeric_limits<std::uint64_t>::max();
  return faults;
}

// Playback is refused from the start, so the very first piece fails.
recorder_sim::Faults Refuse() {
  recorder_sim::Faults faults;
  faults.refusePlayback = true;
  return faults;
}

// The names become part of the test names, where only letters, digits and underscores are allowed.
INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadFaultTest,
    ::testing::Values(DownloadFault{"Stall", Stall(), FILE_DWONLOAD_TIMEOUT,
                                    "File Download Timeout,Restart Current Backup Plan."},
                      DownloadFault{"Refuse", Refuse(), FILE_DWONLOAD_ERROR,
                                    "File Download Error,Restart Current Backup Plan."},
                      DownloadFault{"ClaimEndlessSize", ClaimEndlessSize(), FILE_DWONLOAD_ERROR,
                                    "File Download Error,Restart Current Backup Plan."}),
    [](const auto& info) { return std::string(info.param.name); });

// A negative status costs the piece but not the pass, unlike the faults above: the pass goes on to
// the other pieces and ends normally.
TEST_F(BackupTest, NegativeStatusDiscardsThePieceAndALaterPassFetchesIt) {
  Prepare({"Alpha"});
  recorder_sim::Faults faults;
  // Only the first piece is smaller than this, so it is the only one to arrive whole.
  faults.negativeStatusAfterBytes = 200000;
  recorders_[0]->SetFaults(faults);
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  EXPECT_EQ(
      CountLog("ERROR:", "[D:] " + PieceName(dayBefore_, kPieces[1], true) + " Download Fail !"),
      1);
  // The 200000 bytes received so far must be gone as well, or they could pass for a recording.
  EXPECT_TRUE(FolderNames(ChannelFolder("Alpha", dayBefore_, 1)).empty());

  recorders_[0]->SetFaults({});
  manager.SetBackupRange("Alpha", 1, dayBefore_, DayEnd(dayBefore_));
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(
      WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs, 2));
  ExpectDayBackedUp("Alpha", dayBefore_);
}

// Failures and disk trouble mean the same with several pieces at once as with one.
class PiecesAtOnceTest : public BackupTest, public ::testing::WithParamInterface<int> {
 protected:
  PiecesAtOnceTest() { piecesAtOnce_ = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(OneOrFour, PiecesAtOnceTest, ::testing::Values(1, 4));

TEST_P(PiecesAtOnceTest, BadDiskEndsInErrorDiskAndEveryMonitorPassRestarts) {
  Prepare({"Alpha"});
  BackupManager& manager = StartManager();
  drives_.SetType('D', "cdrom");  // present at start-up, now unmeasurable
  const std::string end =
      "****** Backup Plan End : ERROR_DISK. Please Check Disk!!,Date: " + DateText(dayBefore_);
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", end, kPassTimeoutMs));
  for (int pass = 2; pass <= 3; ++pass) {
    while (WorkerState("Alpha") == THREAD_RUN) Pump(5);
    manager.MonitorPass();
    ASSERT_TRUE(WaitForServerLog("Alpha", end, kPassTimeoutMs, pass));
  }
  EXPECT_EQ(CountServerLog("Alpha", "Backup Exception ,Restart The Current Backup Plan."), 2);
  while (WorkerState("Alpha") == THREAD_RUN) Pump(5);
  EXPECT_EQ(WorkerState("Alpha"), ERROR_DISK);
}

// With "DiskFull" set to "1" a full drive raises the alarm instead of releasing old days. The
// state that follows is one the monitor pass leaves alone.
TEST_F(BackupTest, FullDiskWithAlarmPolicyStopsAfterSevenBeeps) {
  if (!storage::testing::TestDrives::CanMount()) GTEST_SKIP() << "needs root for tmpfs";
  // 64 MiB are far below the free space the engine asks for, about 4 GiB, so the drive is full
  // from the start.
  Prepare({"Alpha"}, 64 << 20);
  ASSERT_EQ(persistence::SaveParam(DatabasePath(), "DiskFull", "1"), 1);
  std::atomic<int> beeps{0};
  storage::StorageEnvironment environment = storage::StorageEnvironment::System();
  // Counts the beeps instead of sounding them; atomic, because the worker does the beeping.
  environment.beep = [&](platform::DWORD, platform::DWORD) { ++beeps; };
  BackupManager& manager = StartManager(testing::FastTiming(), environment);
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("ERROR_DISK_BEEP", dayBefore_), kPassTimeoutMs));
  EXPECT_EQ(beeps, 7);
  while (WorkerState("Alpha") == THREAD_RUN) Pump(5);
  // Two chances for a restart that must not come. The single begin line below shows that no pass
  // followed.
  manager.MonitorPass();
  manager.MonitorPass();
  Pump(200);
  EXPECT_EQ(WorkerState("Alpha"), ERROR_DISK_BEEP);
  EXPECT_EQ(CountServerLog("Alpha", "****** Backup Plan Begin ,Date: " + DateText(dayBefore_) +
                                        ", time:[0:0:0-23:59:59]"),
            1);
}

TEST_P(PiecesAtOnceTest, FullDiskWithReleasePolicyFreesTheOldestDay) {
  if (!storage::testing::TestDrives::CanMount()) GTEST_SKIP() << "needs root for tmpfs";
  Prepare({"Alpha"}, (std::uint64_t{4} << 30) + (16 << 20));
  drives_.WriteFile('D', "_VIDEO_BACKUP_/20000101/Old/ch/old.mp4", 32 << 20);
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  EXPECT_EQ(CountLog("INFO:", "Release Disk (D:\\_VIDEO_BACKUP_\\20000101) Successfully."), 1);
  EXPECT_FALSE(fs::exists(drive_ / "_VIDEO_BACKUP_" / "20000101"));
  ExpectDayBackedUp("Alpha", dayBefore_);
}

// The drive runs low in the middle of a piece: the oldest day is released
// and the piece begins again. Every piece starts with room above the
// threshold, so only a drive running low can release the old day.
TEST_P(PiecesAtOnceTest, ADriveRunningLowDuringAPieceReleasesTheOldestDayAndTriesAgain) {
  if (!storage::testing::TestDrives::CanMount()) GTEST_SKIP() << "needs root for tmpfs";
  Prepare({"Alpha"}, (std::uint64_t{4} << 30) + (64 << 10) + (8 << 20));
  drives_.WriteFile('D', "_VIDEO_BACKUP_/20000101/Old/ch/old.mp4", 8 << 20);
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  EXPECT_EQ(CountLog("INFO:", "Release Disk (D:\\_VIDEO_BACKUP_\\20000101) Successfully."), 1);
  ExpectDayBackedUp("Alpha", dayBefore_);
}

// D runs low in the middle of a piece while E has room: the piece goes to E
// and no day is released, not even the old one on E.
TEST_P(PiecesAtOnceTest, ADriveRunningLowSendsThePieceToAnotherDriveWithRoom) {
  if (!storage::testing::TestDrives::CanMount()) GTEST_SKIP() << "needs root for tmpfs";
  // Room above the threshold for the first piece (36000 bytes) only.
  Prepare({"Alpha"}, (std::uint64_t{4} << 30) + (64 << 10));
  const fs::path other = drives_.Add('E', "fixed", (std::uint64_t{4} << 30) + (16 << 20));
  ASSERT_EQ(persistence::SaveDriveEnabled(DatabasePath(), 'E', true), 1);
  drives_.WriteFile('E', "_VIDEO_BACKUP_/20000101/Old/ch/old.mp4", 1 << 20);
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  for (const testing::LogLine& line : Logs())
    EXPECT_EQ(line.text.find("Release Disk"), std::string::npos) << line.text;
  EXPECT_TRUE(fs::exists(other / "_VIDEO_BACKUP_" / "20000101" / "Old" / "ch" / "old.mp4"));
  // Every piece is on exactly one of the two drives. One at a time, the
  // first lands on D and the rest on E; pieces at once share D's room in
  // the order their data comes, so which of them land on D is open.
  for (const Piece& piece : kPieces) {
    const fs::path relative = fs::path("_VIDEO_BACKUP_") / storage::DayText(dayBefore_) / "Alpha" /
                              kChannels[kFiles[piece.file].channel] / PieceName(dayBefore_, piece);
    EXPECT_NE(fs::exists(drive_ / relative), fs::exists(other / relative)) << relative;
    if (piecesAtOnce_ == 1) {
      EXPECT_EQ(fs::exists(drive_ / relative), &piece == &kPieces[0]) << relative;
    }
  }
}

// The oldest day on the full drive is the one being backed up: its pieces
// stay, and the pass ends as on a full disk instead of going on without them.
TEST_F(BackupTest, ReleaseNeverTakesTheDayBeingBackedUp) {
  if (!storage::testing::TestDrives::CanMount()) GTEST_SKIP() << "needs root for tmpfs";
  // Room above the threshold for the first piece (36000 bytes) only: the
  // second runs the drive low while it is written.
  Prepare({"Alpha"}, (std::uint64_t{4} << 30) + (64 << 10));
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog(
      "Alpha",
      "****** Backup Plan End : ERROR_DISK. Please Check Disk!!,Date: " + DateText(dayBefore_),
      kPassTimeoutMs));
  // The log names the folder by drive letter and backslashes, not by the directory that stands in
  // for the drive.
  const std::string day = "D:\\_VIDEO_BACKUP_\\" + storage::DayText(dayBefore_);
  // At least one, since the engine may look for a day to release more than once before it gives
  // up.
  EXPECT_GE(CountLog("INFO:", "Release Disk (" + day + ") Skipped, Backup In Progress."), 1);
  EXPECT_EQ(CountLog("INFO:", "Release Disk (" + day + ") Successfully."), 0);
  // The finished piece of the first channel is what a release of this day would have destroyed.
  EXPECT_EQ(FolderNames(ChannelFolder("Alpha", dayBefore_, 0)),
            std::vector<std::string>{PieceName(dayBefore_, kPieces[0])});
  EXPECT_EQ(CountServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_)), 0);
}

// Makes the write itself fail, not the check of free space before it, and expects that no success
// is logged for the piece.
TEST_F(BackupTest, FailedBlockWriteCountsAsFailedDownload) {
  if (!storage::testing::TestDrives::CanMount()) GTEST_SKIP() << "needs root for tmpfs";
  Prepare({"Alpha"}, 512 << 10);  // the second piece does not fit
  storage::StorageEnvironment environment = storage::StorageEnvironment::System();
  // Reports 8 GiB although the drive has 512 KiB, so the engine's space checks pass and the
  // 900000-byte piece hits the real end of the drive.
  environment.freeSpace = [](std::string_view, std::uint64_t& bytes) {
    bytes = std::uint64_t{8} << 30;
    return 0;
  };
  BackupManager& manager = StartManager(testing::FastTiming(), environment);
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  const std::string failed = "[D:] " + PieceName(dayBefore_, kPieces[1], true) + " Download Fail !";
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  const int write = FindLog("Write() Fail.");
  ASSERT_GE(write, 0);
  // The search begins at the write error, so the failure of the piece must be logged after its
  // cause.
  EXPECT_GT(FindLog(failed, write), write);
  EXPECT_EQ(
      CountLog("INFO:", "[D:] " + PieceName(dayBefore_, kPieces[1], true) + " Download Success !"),
      0);
  EXPECT_TRUE(FolderNames(ChannelFolder("Alpha", dayBefore_, 1)).empty());
  EXPECT_EQ(FolderNames(ChannelFolder("Alpha", dayBefore_, 0)),
            std::vector<std::string>{PieceName(dayBefore_, kPieces[0])});
}

// A partial file from an earlier run is cleared out of the channel folder when a pass visits it,
// while a file with another kind of name stays.
TEST_F(BackupTest, LeftoversOfACrashAreRemoved) {
  Prepare({"Alpha"});
  const fs::path folder = ChannelFolder("Alpha", dayBefore_, 0);
  fs::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // engine starts.
  std::ofstream(folder / "~20000101000000-20000101000100-1.partial") << "left by a crash";
  std::ofstream(folder / "notes.txt") << "not ours";
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  std::vector<std::string> names = FolderNames(folder);
  // Directory order is unspecified; sorted, the piece name, which begins with a digit, comes
  // before "notes.txt".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{PieceName(dayBefore_, kPieces[0]), "notes.txt"}));
}

// A leftover whose name leads out of the channel folder once read as a
// path: the sweep deletes nothing outside the tree.
TEST_F(BackupTest, TheSweepOfLeftoversStaysInItsFolder) {
  Prepare({"Alpha"});
  const fs::path folder = ChannelFolder("Alpha", dayBefore_, 0);
  // With a folder of this name present, the name below would resolve if its backslashes were taken
  // for separators.
  fs::create_directories(folder / "~");
  // Here this is a single file name. Read as a path, the first ".." only leaves "~", and the other
  // four climb from channel to server, day, _VIDEO_BACKUP_ and the drive, where victim.partial
  // lies.
  const std::string hostile = "~\\..\\..\\..\\..\\..\\victim.partial";
  std::ofstream(folder / hostile) << "hostile";
  std::ofstream(drive_ / "victim.partial") << "precious";
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  EXPECT_TRUE(fs::exists(drive_ / "victim.partial"));
  EXPECT_TRUE(fs::exists(folder / PieceName(dayBefore_, kPieces[0])));
}

// Lets a stop and a monitor pass run into each other 250 times. Whichever comes first, the
// automatic flag and the run flag must be off afterwards, which is what the stop count in the
// server is for.
TEST_F(BackupTest, UserStopRacingTheTickLeavesTheServerStopped) {
  drives_.Add('D');
  fs::create_directories(fs::path(ProgramFolder()) / "English" / "Backup" / "BackupPara");
  recorder_sim::Recorder& recorder = AddRecorder("Alpha", HIK_DEVICE, {"ch1"});
  const ServerInfo record = RecordOf(recorder, "Alpha");
  BackupPlan plan;
  std::memset(&plan, 0, sizeof plan);
  // A thousand days further back, so that days are still due after 250 rounds, each of which may
  // finish more than one. There are no recordings, which keeps the passes short.
  plan.startDate = platform::TimeToSystemTime(AddDays(yesterday_, -1000));
  plan.endDate = DayEndOf(yesterday_);
  plan.endWay = 1;
  ASSERT_EQ(persistence::SavePlan(DatabasePath(), "Alpha", plan), 1);
  ASSERT_EQ(persistence::SaveServerList(DatabasePath(), {&record}), 1);
  BackupManager& manager = StartManager();
  BackupServer& server = Server("Alpha");
  for (int round = 0; round < 250; ++round) {
    ASSERT_EQ(manager.StartBackup("Alpha", 1), 1)
        << "round " << round << " due " << server.DueDays() << " in " << server.LoggedIn();
    // The monitor pass starts something only after a normal exit, so the worker must be idle or
    // there would be no race.
    while (WorkerState("Alpha") == THREAD_RUN)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Both sides leave the barrier together.
    std::atomic<int> ready{0};
    std::thread tick([&] {
      ++ready;
      while (ready < 2) {
      }
      manager.MonitorPass();
    });
    ++ready;
    while (ready < 2) {
    }
    // Shifts the stop by 0 to 39 microseconds from round to round, so that it falls on different
    // points of the monitor pass.
    std::this_thread::sleep_for(std::chrono::microseconds(round % 40));
    manager.StopBackup("Alpha");
    // Joined before the checks, so that the monitor pass can no longer start anything after they
    // are made.
    tick.join();
    ASSERT_FALSE(server.AutoBackup()) << "round " << round;
    // The automatic flag alone would not show a pass that the tick had started after the stop.
    ASSERT_FALSE(server.Worker()->RunFlag()) << "round " << round;
    while (WorkerState("Alpha") == THREAD_RUN)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TakeMessages();
  }
}

// The configuration window is busy (nobody delivers the offline notice)
// while the recorder goes: the worker finds the searches failing and must
// not take them for days without recordings.
TEST_F(BackupTest, LostConnectionWhileTheWindowIsBusyKeepsTheDay) {
  Prepare({"Alpha"});
  recorder_sim::Faults faults;
  faults.stallAfterBytes = 200000;  // the piece of the second channel stalls
  recorders_[0]->SetFaults(faults);
  EngineTiming timing = testing::FastTiming();
  timing.worker.pollsWithoutData = 1 << 30;
  BackupManager& manager = StartManager(timing);
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  const fs::path partial = ChannelFolder("Alpha", dayBefore_, 1) /
                           storage::PartialFileName(PieceName(dayBefore_, kPieces[1]));
  ASSERT_TRUE(PumpUntilBytes(partial, 200000, kPassTimeoutMs));

  ASSERT_TRUE(recorders_[0]->SetOnline(false));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPassTimeoutMs);
  while (WorkerState("Alpha") == THREAD_RUN && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(WorkerState("Alpha"), SERVER_DISCONNECT);
  EXPECT_EQ(CountLog("NOTE:", "No Record!"), 0);
  EXPECT_EQ(CountServerLog("Alpha", "Search Record Files Fail!"), 1);
  EXPECT_EQ(CountServerLog("Alpha", EndLine("SERVER_DISCONNECT", dayBefore_)), 1);
  EXPECT_EQ(Server("Alpha").BackupDay(), dayBefore_);
  // The resume point names the channel whose piece was lost, as started.
  BackupProgress progress = StoredProgress("Alpha");
  EXPECT_EQ(ProgressDay(progress), dayBefore_);
  EXPECT_EQ(progress.channel, 1u);
  EXPECT_EQ(progress.done, 0u);

  // The window catches up; the reconnect restarts the day where it stopped.
  ASSERT_TRUE(PumpUntil([&] { return CountServerLog("Alpha", "Server Disconnect!") == 1; },
                        kPassTimeoutMs));
  ASSERT_TRUE(recorders_[0]->SetOnline(true));
  recorders_[0]->SetFaults({});
  manager.ReconnectPass();
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
  ExpectDayBackedUp("Alpha", dayBefore_);
  EXPECT_EQ(Server("Alpha").BackupDay(), yesterday_);
}

TEST_P(PiecesAtOnceTest, FailedPieceKeepsTheDayForTheNextPass) {
  Prepare({"Alpha"});
  recorder_sim::Faults faults;
  faults.negativeStatusAfterBytes = 800000;  // only the piece of the second channel is as big
  recorders_[0]->SetFaults(faults);
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
  EXPECT_EQ(CountServerLog("Alpha", "Backup Day Not Finished, 1 File(s) To Download Again."), 1);
  EXPECT_EQ(Server("Alpha").BackupDay(), dayBefore_);
  BackupProgress progress = StoredProgress("Alpha");
  EXPECT_EQ(ProgressDay(progress), dayBefore_);
  EXPECT_EQ(progress.channel, 1u);
  EXPECT_EQ(progress.done, 0u);

  // The next monitor pass goes back to that channel, not to the first.
  recorders_[0]->SetFaults({});
  manager.MonitorPass();
  ASSERT_TRUE(
      WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs, 2));
  ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
  ExpectDayBackedUp("Alpha", dayBefore_);
  EXPECT_EQ(Server("Alpha").BackupDay(), yesterday_);
  EXPECT_EQ(CountLog("WARING:",
                     "FileItem = 0 file  " + PieceName(dayBefore_, kPieces[0]) + " already exist!"),
            0);
}

TEST_P(PiecesAtOnceTest, PieceThatKeepsFailingIsGivenUpAfterThreeTries) {
  Prepare({"Alpha"});
  recorder_sim::Faults faults;
  faults.negativeStatusAfterBytes = 800000;  // the piece of the second channel
  recorders_[0]->SetFaults(faults);
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  const std::string failed = "[D:] " + PieceName(dayBefore_, kPieces[1], true) + " Download Fail !";
  for (int pass = 1; pass <= 3; ++pass) {
    ASSERT_TRUE(
        WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs, pass));
    ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
    EXPECT_EQ(CountLog("ERROR:", failed), pass);
    EXPECT_EQ(Server("Alpha").BackupDay(), pass < 3 ? dayBefore_ : yesterday_) << pass;
    if (pass < 3) manager.MonitorPass();
  }
  EXPECT_EQ(CountLog("ERROR:", "File(" + PieceName(dayBefore_, kPieces[1], true) +
                                   ") Download Failed 3 Times, Given Up !"),
            1);
  EXPECT_TRUE(FolderNames(ChannelFolder("Alpha", dayBefore_, 1)).empty());
}

// The day moves on, the piece does not get lost: it waits in the missed
// pieces of the database, a growing pause between tries, until it lands.
TEST_F(BackupTest, APieceThatUsedItsTriesIsKeptAndFetchedOnALaterPass) {
  Prepare({"Alpha"}, 0, {kFiles[0]});
  recorder_sim::Faults refusing;
  refusing.refusePlayback = true;  // its playback sessions are busy
  EngineTiming timing = testing::FastTiming();
  timing.worker.missedPauseSeconds = 3600;
  FactsHeard facts;
  BackupManager& manager = StartManager(timing);
  const std::string piece = PieceName(dayBefore_, kPieces[0]);
  auto missed = [&] {
    std::vector<persistence::MissedPiece> rows;
    persistence::LoadMissedPieces(DatabasePath(), "Alpha", &rows);
    return rows;
  };
  // As if the pause were over.
  auto makeDue = [&] {
    persistence::MissedPiece row = missed().at(0);
    row.nextTry = 0;
    ASSERT_EQ(persistence::SaveMissedPiece(DatabasePath(), row), 1);
  };
  auto passOverDayBefore = [&](int times) {
    manager.SetBackupRange("Alpha", 1, dayBefore_, DayEnd(dayBefore_));
    ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
    ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs,
                                 times));
    ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
  };
  recorders_[0]->SetFaults(refusing);
  // Three refusals, each ending its pass; the piece then goes on the list.
  for (int pass = 1; pass <= 3; ++pass) {
    ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
    ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("FILE_DWONLOAD_ERROR", dayBefore_),
                                 kPassTimeoutMs, pass));
    ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
  }
  std::vector<persistence::MissedPiece> rows = missed();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].piece, piece);
  EXPECT_EQ(rows[0].channel, 0);
  EXPECT_EQ(rows[0].reason, "playback refused");
  EXPECT_EQ(rows[0].tries, 3);
  EXPECT_NEAR(static_cast<double>(rows[0].nextTry - platform::Now()), 3600, 60);

  // Refused again on a later pass: the pause doubles.
  makeDue();
  passOverDayBefore(1);
  rows = missed();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tries, 4);
  EXPECT_NEAR(static_cast<double>(rows[0].nextTry - platform::Now()), 7200, 60);

  // The recorder serves it again: it lands and leaves the list.
  recorders_[0]->SetFaults({});
  makeDue();
  passOverDayBefore(2);
  EXPECT_TRUE(missed().empty());
  EXPECT_EQ(CountServerLog("Alpha", "Missed File(" + PieceName(dayBefore_, kPieces[0], true) +
                                        ") Backed Up On Try 5."),
            1);
  EXPECT_EQ(FolderNames(ChannelFolder("Alpha", dayBefore_, 0)), std::vector<std::string>{piece});
  // The alerts heard of the list, once a piece went on it, and of its end.
  EXPECT_GE(facts.Count("missed-pieces Alpha P"), 1) << facts.All();
  EXPECT_EQ(facts.Count("missed-pieces Alpha R"), 1) << facts.All();
  EXPECT_EQ(facts.Count("pieces-lost Alpha P"), 0) << facts.All();
}

TEST_F(BackupTest, AMissedPieceTheRecorderNoLongerListsIsReportedLost) {
  FactsHeard facts;
  Prepare({"Alpha"});
  // A piece of a day the recorder holds nothing of.
  const CalendarTime gone = AddDays(dayBefore_, -5);
  const persistence::MissedPiece row{
      "Alpha",    2,         "ch3", "gone.mp4", At(gone, 9, 0, 0), At(gone, 9, 30, 0),
      RECORD_ALL, "no data", 3,     0};
  ASSERT_EQ(persistence::SaveMissedPiece(DatabasePath(), row), 1);
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog(
      "Alpha", "Missed File(gone.mp4) Is No Longer On The Recorder, Lost After 3 Tries !",
      kPassTimeoutMs));
  std::vector<persistence::MissedPiece> rows;
  persistence::LoadMissedPieces(DatabasePath(), "Alpha", &rows);
  EXPECT_TRUE(rows.empty());
  StopManager();
  EXPECT_EQ(facts.Count("pieces-lost Alpha P"), 1) << facts.All();
  EXPECT_EQ(facts.Count("missed-pieces Alpha R"), 1) << facts.All();
}

// A piece listed by its channel's name waits while the recorder has no
// channel of that name, and is not taken for another channel's.
TEST_F(BackupTest, AMissedPieceOfAChannelNameTheRecorderLacksWaits) {
  Prepare({"Alpha"});
  const Piece& piece = kPieces[0];
  persistence::MissedPiece row{"Alpha",
                               0,
                               "ch1 (old)",
                               PieceName(dayBefore_, piece),
                               At(dayBefore_, piece.startHour, piece.startMinute, 0),
                               At(dayBefore_, piece.endHour, piece.endMinute, piece.endSecond),
                               piece.cell,
                               "damaged on disk",
                               0,
                               0};
  ASSERT_EQ(persistence::SaveMissedPieceByName(DatabasePath(), row), 1);
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  EXPECT_EQ(CountServerLog("Alpha", "Missed File(" + row.piece +
                                        ") Waits, The Recorder Has No Channel Of This Name."),
            1);
  std::vector<persistence::MissedPiece> rows;
  persistence::LoadMissedPieces(DatabasePath(), "Alpha", &rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(persistence::KnownByChannelName(rows[0]));
  EXPECT_EQ(rows[0].channelName, "ch1 (old)");
  // The day itself is backed up as planned, the piece of ch1 with it.
  ExpectDayBackedUp("Alpha", dayBefore_);
}

// The stored channel is 2147483648 on a server with four channels, too large even for a signed
// 32-bit number. The day is kept, but the pass must begin at the first channel.
TEST_F(BackupTest, StoredProgressChannelBeyondTheServerStartsAtTheFirst) {
  Prepare({"Alpha"});
  ASSERT_EQ(persistence::SaveProgress(
                DatabasePath(), "Alpha",
                MakeProgress("Alpha", 4, dayBefore_, std::uint32_t{1} << 31, false)),
            1);
  BackupManager& manager = StartManager();
  ASSERT_EQ(Server("Alpha").BackupDay(), dayBefore_);
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  ExpectDayBackedUp("Alpha", dayBefore_);
}

// The restart line stands for a pass that really started, not for the mere wish to restart after a
// reconnect.
TEST_F(BackupTest, RestartIsLoggedOnlyWhenItHappens) {
  Prepare({"Alpha"});
  recorders_[0]->SetOnline(false);
  BackupManager& manager = StartManager();
  ASSERT_FALSE(Server("Alpha").LoggedIn());
  // Nothing left to back up: the restart starts nothing.
  manager.SetBackupRange("Alpha", 1, yesterday_, DayEnd(dayBefore_));
  ASSERT_EQ(Server("Alpha").DueDays(), 0);
  // Set by hand, in place of a connection lost during a pass.
  Server("Alpha").SetRestartAfterReconnect(true);
  ASSERT_TRUE(recorders_[0]->SetOnline(true));
  manager.ReconnectPass();
  ASSERT_TRUE(Server("Alpha").LoggedIn());
  // The request is used up although nothing was started, so later reconnects do not repeat it.
  EXPECT_FALSE(Server("Alpha").RestartAfterReconnect());
  EXPECT_EQ(CountServerLog("Alpha", "Server Restart The Current Backup Plan After Disconnect!"), 0);
}

// A download ends as a failed piece, its partial file removed, when one of
// its bounds is reached; the day stays. A drive running low ends the pass as
// a full disk does instead, by the disk-full policy (here the alarm).
// A healthy recorder that serves at a steady 0.45 x real time, times shrunk
// two thousand fold: the first piece (an hour at ten bytes a second) takes
// 8000 s, here 4 s, receiving data all along.
TEST_F(BackupTest, ASlowButSteadyRecorderLandsItsPiece) {
  Prepare({"Alpha"}, 0, {kFiles[0]});
  recorders_[0]->SetRate(9000);
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
  const std::string piece = "[D:] " + PieceName(dayBefore_, kPieces[0], true);
  EXPECT_EQ(CountServerLog("Alpha", piece + " Download Success !"), 1);
  EXPECT_EQ(FolderNames(ChannelFolder("Alpha", dayBefore_, 0)),
            std::vector<std::string>{PieceName(dayBefore_, kPieces[0])});
}

// A download ends as a failed piece, its partial file removed, when one of
// its bounds is reached; the day stays. A drive running low ends the pass as
// a full disk does instead, by the disk-full policy (here the alarm).
struct DownloadBound {
  const char* name;
  std::function<void(WorkerTiming*)> timing;
  std::uint64_t rate;  // bytes per second the recorder sends; 0 = at once
  bool lowDisk;        // the drive's free space falls during the download
  const char* logged;  // after "[D:] <piece> "
};

class DownloadBoundTest : public BackupTest, public ::testing::WithParamInterface<DownloadBound> {};

TEST_P(DownloadBoundTest, EndsAsAFailedPiece) {
  Prepare({"Alpha"});
  ASSERT_EQ(persistence::SaveParam(DatabasePath(), "DiskFull", "1"), 1);  // no release
  recorders_[0]->SetRate(GetParam().rate);
  EngineTiming timing = testing::FastTiming();
  GetParam().timing(&timing.worker);
  std::atomic<bool> low{false};
  storage::StorageEnvironment environment = storage::StorageEnvironment::System();
  environment.beep = [](platform::DWORD, platform::DWORD) {};
  environment.freeSpace = [&low](std::string_view, std::uint64_t& bytes) {
    bytes = low ? std::uint64_t{1} << 30 : std::uint64_t{8} << 30;
    return 0;
  };
  BackupManager& manager = StartManager(timing, environment);
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  const fs::path folder = ChannelFolder("Alpha", dayBefore_, 0);
  if (GetParam().lowDisk) {
    const std::string partial = storage::PartialFileName(PieceName(dayBefore_, kPieces[0]));
    ASSERT_TRUE(PumpUntilBytes(folder / partial, 1, kPassTimeoutMs));
    low = true;
  }
  const std::string piece = "[D:] " + PieceName(dayBefore_, kPieces[0], true);
  ASSERT_TRUE(WaitForServerLog("Alpha", piece + " " + GetParam().logged, kPassTimeoutMs));
  ASSERT_TRUE(WaitForServerLog(
      "Alpha",
      GetParam().lowDisk ? EndLine("ERROR_DISK_BEEP", dayBefore_) : piece + " Download Fail !",
      kPassTimeoutMs));
  ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
  EXPECT_TRUE(FolderNames(folder).empty());
  EXPECT_EQ(Server("Alpha").BackupDay(), dayBefore_);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, DownloadBoundTest,
    ::testing::Values(
        // Ten bytes a second are recorded; five are allowed.
        DownloadBound{"TooMuchData", [](WorkerTiming* t) { t->maxBytesPerSecond = 5; }, 0, false,
                      "More Data Than Its Length Can Hold, Download Stopped !"},
        DownloadBound{"LowDisk", [](WorkerTiming*) {}, 2000, true,
                      "Disk Space Below The Limit, Download Stopped !"}),
    [](const auto& info) { return std::string(info.param.name); });

// The power goes at a moment of a pass: every write that was not synced is
// lost (the drive is an ext4 volume shut down without flushing its journal).
// Whatever the log or the stored progress called saved must then be on disk
// whole, and after a restart of the engine every other piece is fetched
// again.
struct PowerCut {
  const char* name;
  int savedBeforeTheCut;  // "Download Success !" lines; 0: after the pass ended
};

class PowerCutTest : public BackupTest, public ::testing::WithParamInterface<PowerCut> {
 protected:
  // The pieces of the day that log lines called saved, by file name.
  std::set<std::string> LoggedSaved(CalendarTime day) {
    std::set<std::string> saved;
    for (const testing::LogLine& line : Logs()) {
      for (const Piece& piece : kPieces) {
        if (line.text == "[D:] " + PieceName(day, piece, true) + " Download Success !")
          saved.insert(PieceName(day, piece));
      }
    }
    return saved;
  }
  // The bytes the recorder serves for a piece.
  std::vector<std::uint8_t> Expected(CalendarTime day, const Piece& piece) {
    const RecordedFile& recorded = kFiles[piece.file];
    const CalendarTime fileStart = At(day, recorded.startHour, recorded.startMinute, 0);
    return *recorder_sim::ExpectedPlaybackBytes(
        files_[{"Alpha", day}][piece.file],
        At(day, piece.startHour, piece.startMinute, piece.startSecond) - fileStart,
        At(day, piece.endHour, piece.endMinute, piece.endSecond) - fileStart);
  }
};

TEST_P(PowerCutTest, WhatWasCalledSavedSurvivesAndTheRestIsFetchedAgain) {
  Prepare({"Alpha"});
  storage::testing::PowerCutVolume volume;
  std::string why;
  if (!volume.Make(drive_, &why)) GTEST_SKIP() << "no power-cut volume: " << why;
  // Slow enough for the cut to come between two pieces.
  recorders_[0]->SetRate(200000);
  // The small volume counts as roomy.
  storage::StorageEnvironment roomy = storage::StorageEnvironment::System();
  roomy.freeSpace = [](std::string_view, std::uint64_t& bytes) {
    bytes = std::uint64_t{1} << 40;
    return 0;
  };
  BackupManager& manager = StartManager(testing::FastTiming(), roomy);
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  const int saved = GetParam().savedBeforeTheCut;
  if (saved > 0) {
    ASSERT_TRUE(PumpUntil([&] { return static_cast<int>(LoggedSaved(dayBefore_).size()) >= saved; },
                          kPassTimeoutMs));
  } else {
    ASSERT_TRUE(
        WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", dayBefore_), kPassTimeoutMs));
    ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
  }
  ASSERT_TRUE(volume.CutPower());
  StopManager();
  ASSERT_TRUE(volume.Remount());

  // What the log called saved, and every piece of the channels the progress
  // calls done.
  const BackupProgress progress = StoredProgress("Alpha");
  const bool dayDone = ProgressDay(progress) != dayBefore_;
  const int channelsDone =
      dayDone ? 4 : static_cast<int>(progress.channel) + (progress.done ? 1 : 0);
  std::set<std::string> promised = LoggedSaved(dayBefore_);
  for (const Piece& piece : kPieces) {
    if (kFiles[piece.file].channel < channelsDone) promised.insert(PieceName(dayBefore_, piece));
  }
  EXPECT_GE(static_cast<int>(promised.size()), std::max(saved, 1));
  for (const Piece& piece : kPieces) {
    const std::string name = PieceName(dayBefore_, piece);
    if (promised.count(name) == 0) continue;
    EXPECT_TRUE(ReadAll(ChannelFolder("Alpha", dayBefore_, kFiles[piece.file].channel) / name) ==
                Expected(dayBefore_, piece))
        << name << " was called saved";
  }

  // A day that was done when the power went goes on with the next one.
  ClearLogs();
  StartManager(testing::FastTiming(), roomy);
  ASSERT_EQ(manager_->StartBackup("Alpha", 1), 1);
  const CalendarTime resumed = dayDone ? yesterday_ : dayBefore_;
  ASSERT_TRUE(WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", resumed), kPassTimeoutMs));
  ASSERT_TRUE(PumpUntilIdle("Alpha", kPassTimeoutMs));
  ExpectDayBackedUp("Alpha", dayBefore_);
  StopManager();
}

INSTANTIATE_TEST_SUITE_P(Moments, PowerCutTest,
                         ::testing::Values(PowerCut{"AfterTheFirstPiece", 1},
                                           PowerCut{"InTheMiddleOfThePass", 3},
                                           PowerCut{"AfterThePass", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
