// Several pieces of a day at once, each on its own playback: the real
// device library against the simulator on loopback, real drives and the
// configuration database.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/backup_progress.h"
#include "engine/backup_server.h"
#include "engine/engine_messages.h"
#include "engine/server_status.h"
#include "engine/testing/engine_test.h"
#include "persistence/config_store.h"
#include "persistence/system_params.h"
#include "platform/testing/wait_for.h"
#include "storage/backup_file_name.h"
#include "storage/day_manifest.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing::At;
using testing::EndLine;
using testing::ReadAll;

const std::vector<std::string> kChannels = {"ch1", "ch2", "ch3", "ch4"};
constexpr int kFilesPerChannel = 3;
constexpr int kPieces = 4 * kFilesPerChannel;
constexpr int kFileSeconds = 600;
constexpr std::uint64_t kRecordedBytesPerSecond = 100;  // 60000 bytes a piece
constexpr unsigned kPassTimeoutMs = 60000;

struct Recorded {
  int channel;
  recorder_sim::RecordFile file;
  CalendarTime start, end;
};

class LanesTest : public testing::EngineTest {
 protected:
  LanesTest() : day_(DayStart(AddDays(platform::Now(), -1))) {}

  // "Alpha": four channels of three ten-minute files yesterday (each one
  // piece of the whole-day plan), each playback served at rate bytes a
  // second, at most maxPlaybacks at once; the server downloads `pieces`
  // at once.
  void Prepare(int pieces, std::uint64_t rate, int maxPlaybacks) {
    drive_ = drives_.Add('D', "fixed");
    fs::create_directories(fs::path(ProgramFolder()) / "English" / "Backup" / "BackupPara");
    ASSERT_EQ(persistence::SaveDriveEnabled(DatabasePath(), 'D', true), 1);
    recorder_ = &AddRecorder("Alpha", persistence::HIK_DEVICE, kChannels);
    recorder_->SetRate(rate);
    recorder_->SetMaxPlaybacks(maxPlaybacks);
    for (int channel = 0; channel < 4; ++channel) {
      for (int k = 0; k < kFilesPerChannel; ++k) {
        const CalendarTime start = At(day_, 4 + 2 * k, channel);
        const CalendarTime end = start + kFileSeconds;
        Recorded recorded{
            channel,
            recorder_sim::MakeGeneratedFile(channel, 0, platform::TimeToSystemTime(start),
                                            platform::TimeToSystemTime(end), "MARK",
                                            std::uint64_t{kFileSeconds} * kRecordedBytesPerSecond),
            start, end};
        recorder_->AddRecordFile(channel, recorded.file);
        recorded_.push_back(recorded);
      }
    }
    persistence::ServerInfo record = RecordOf(*recorder_, "Alpha");
    record.bPiecesAtOnce = static_cast<std::uint8_t>(pieces);
    ASSERT_EQ(persistence::SaveServerList(DatabasePath(), {&record}), 1);
    ASSERT_EQ(persistence::SavePlan(DatabasePath(), "Alpha", testing::WholeDayPlan(day_)), 1);
  }

  std::string PieceName(const Recorded& recorded) const {
    return storage::BackupFileName(recorded.start, recorded.end, RECORD_ALL, false);
  }
  fs::path ChannelFolder(int channel) const {
    return drive_ / "_VIDEO_BACKUP_" / storage::DayText(day_) / "Alpha" / kChannels[channel];
  }
  // "ch2/<piece>" of every piece the day's manifest lists.
  std::set<std::string> Listed() const {
    std::set<std::string> listed;
    const auto entries =
        storage::ReadManifest("D:\\_VIDEO_BACKUP_\\" + storage::DayText(day_) + "\\Alpha\\");
    if (entries) {
      for (const storage::ManifestEntry& entry : *entries)
        listed.insert(entry.channel + "/" + entry.file);
    }
    return listed;
  }
  std::string Key(const Recorded& recorded) const {
    return kChannels[recorded.channel] + "/" + PieceName(recorded);
  }
  // Pieces under their backup names.
  int OnDisk() const {
    int pieces = 0;
    for (int channel = 0; channel < 4; ++channel) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(ChannelFolder(channel), error))
        pieces += storage::IsWorkFileName(entry.path().filename().string()) ? 0 : 1;
    }
    return pieces;
  }
  // The lowest channel with a piece the manifest does not list; 4 when none.
  int FirstChannelNotLanded(const std::set<std::string>& listed) const {
    int first = 4;
    for (const Recorded& recorded : recorded_) {
      if (!listed.count(Key(recorded))) first = std::min(first, recorded.channel);
    }
    return first;
  }

  // Every piece in its folder with the bytes the recorder served for it,
  // listed, and nothing else under a backup name.
  void ExpectDayBackedUp() {
    std::set<std::string> expected;
    for (const Recorded& recorded : recorded_) {
      expected.insert(Key(recorded));
      const auto bytes = recorder_sim::ExpectedPlaybackBytes(recorded.file, 0, kFileSeconds);
      ASSERT_TRUE(bytes.has_value());
      EXPECT_TRUE(ReadAll(ChannelFolder(recorded.channel) / PieceName(recorded)) == *bytes)
          << Key(recorded);
    }
    EXPECT_EQ(Listed(), expected);
    EXPECT_EQ(OnDisk(), kPieces);
  }

  bool RunDay(BackupManager& manager, int passes = 1) {
    if (manager.StartBackup("Alpha", 1) != 1) return false;
    return WaitForServerLog("Alpha", EndLine("THREAD_NORMAL_EXIT", day_), kPassTimeoutMs, passes) &&
           PumpUntil([&] { return WorkerState("Alpha") != THREAD_RUN; }, kPassTimeoutMs);
  }
  // The error lines logged: none in a clean run, also with pieces that
  // land at the same time into one day's folder.
  std::string Errors() {
    std::string errors;
    for (const testing::LogLine& line : Logs()) {
      if (line.level == "ERROR:") errors += line.channel + ": " + line.text + "\n";
    }
    return errors;
  }
  // The recorder let go of every connection and playback of a login that ended.
  bool RecorderIdle() const {
    return platform::testing::WaitFor(
        [&] { return recorder_->ActiveConnections() == 0 && recorder_->ActivePlaybacks() == 0; },
        20000);
  }

  CalendarTime day_;
  fs::path drive_;
  recorder_sim::Recorder* recorder_ = nullptr;
  std::vector<Recorded> recorded_;
};

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST_F(LanesTest, PiecesAtOnceKilledInTheMiddleLoseNothingAndFetchNothingTwice) {
  if (kThreadSanitizer)
    GTEST_SKIP() << "ThreadSanitizer does not follow a child that starts threads after a fork; "
                    "the other builds run this case";
  // 0.6 s a piece: the kill comes while pieces are in flight.
  Prepare(4, 100000, 4);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    BackupManager& manager = StartManager();
    manager.StartBackup("Alpha", 1);
    pause();
    _exit(0);
  }
  const bool some = platform::testing::WaitFor([&] { return OnDisk() >= 1; }, 30000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(some);
  const std::set<std::string> landed = Listed();
  ASSERT_LT(landed.size(), static_cast<std::size_t>(kPieces)) << "all landed before the kill";
  EXPECT_EQ(recorder_->PeakPlaybacks(), 4);
  ASSERT_TRUE(RecorderIdle());
  const int startedBefore = recorder_->StartedPlaybacks();
  // The resume point stayed at or before the first channel with a piece
  // that had not landed.
  const BackupProgress progress = StoredProgress("Alpha");
  EXPECT_EQ(ProgressDay(progress), day_);
  EXPECT_LE(static_cast<int>(progress.channel + progress.done), FirstChannelNotLanded(landed));

  BackupManager& manager = StartManager();
  ASSERT_TRUE(RunDay(manager));
  ExpectDayBackedUp();
  EXPECT_EQ(recorder_->StartedPlaybacks() - startedBefore,
            kPieces - static_cast<int>(landed.size()));
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(Server("Alpha").BackupDay(), AddDays(day_, 1));
}

TEST_F(LanesTest, ARecorderThatAllowsOnePlaybackIsBackedUpOneAtATimeLoggedOnce) {
  Prepare(4, 300000, 1);
  BackupManager& manager = StartManager();
  ASSERT_TRUE(RunDay(manager));
  ExpectDayBackedUp();
  EXPECT_EQ(CountServerLog("Alpha",
                           "The Recorder Refused Another Playback, 1 File(s) At Once From Now On."),
            1);
  EXPECT_EQ(recorder_->PeakPlaybacks(), 1);
  EXPECT_EQ(recorder_->StartedPlaybacks(), kPieces);
  // Only the first pieces, started together, were refused: the login
  // remembers the limit.
  EXPECT_GE(recorder_->RefusedPlaybacks(), 1);
  EXPECT_LE(recorder_->RefusedPlaybacks(), 3);
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(WorkerState("Alpha"), THREAD_NORMAL_EXIT);
  EXPECT_EQ(Server("Alpha").PiecesAtOnce(), 1);
}

TEST_F(LanesTest, ProgressAfterAStopNeverPassesAPieceNotLanded) {
  Prepare(4, 100000, 4);
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Alpha", 1), 1);
  ASSERT_TRUE(PumpUntil([&] { return OnDisk() >= 5; }, kPassTimeoutMs));
  manager.StopBackup("Alpha");
  EXPECT_NE(WorkerState("Alpha"), THREAD_RUN);
  const std::set<std::string> landed = Listed();
  ASSERT_LT(landed.size(), static_cast<std::size_t>(kPieces));
  // The stopped pieces left nothing behind.
  for (int channel = 0; channel < 4; ++channel) {
    for (const std::string& name : testing::FolderNames(ChannelFolder(channel)))
      EXPECT_FALSE(storage::IsWorkFileName(name)) << name;
  }
  const BackupProgress progress = StoredProgress("Alpha");
  EXPECT_EQ(ProgressDay(progress), day_);
  EXPECT_LE(static_cast<int>(progress.channel + progress.done), FirstChannelNotLanded(landed));
  for (const ServerStatus& status : StatusBoard::Instance().Snapshot()) {
    if (status.server == "Alpha") {
      EXPECT_EQ(status.piecesInFlight, 0);
    }
  }

  const int startedBefore = recorder_->StartedPlaybacks();
  ASSERT_TRUE(RunDay(manager));
  ExpectDayBackedUp();
  EXPECT_EQ(recorder_->StartedPlaybacks() - startedBefore,
            kPieces - static_cast<int>(landed.size()));
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace engine
