// recolta-ctl verify --repair beside a running engine: the damaged pieces
// are fetched again whole by the engine's next pass, without a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/verify_command.h"
#include "engine/engine_messages.h"
#include "engine/testing/engine_test.h"
#include "persistence/config_store.h"
#include "persistence/missed_pieces.h"
#include "persistence/system_params.h"
#include "storage/backup_file_name.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kPassTimeoutMs = 60000;

// Two channels that share a name and one whose name is escaped on disk, so
// that a piece fetched from another channel than its folder's shows.
const std::vector<std::string> kChannels = {"Gate", "gate", "yard:east"};
const char* const kFolders[] = {"Gate (1)", "gate (2)", "yard%3Aeast"};

class VerifyRepairBesideEngine : public testing::EngineTest {
 protected:
  void SetUp() override {
    day_ = DayStart(AddDays(platform::Now(), -2));
    drive_ = drives_.Add('D');
    fs::create_directories(fs::path(ProgramFolder()) / "English" / "Backup" / "BackupPara");
    ASSERT_EQ(persistence::SaveDriveEnabled(DatabasePath(), 'D', true), 1);
    recorder_sim::Recorder& recorder = AddRecorder("Shop", persistence::HIK_DEVICE, kChannels);
    for (int channel = 0; channel < 3; ++channel) {
      const CalendarTime start = testing::At(day_, 8, 0);
      const CalendarTime end = testing::At(day_, 8, 20);
      recorder.AddRecordFile(
          channel, recorder_sim::MakeGeneratedFile(channel, 0, platform::TimeToSystemTime(start),
                                                   platform::TimeToSystemTime(end), "mp4",
                                                   static_cast<std::uint64_t>(end - start) * 200));
    }
    const persistence::ServerInfo record = RecordOf(recorder, "Shop");
    ASSERT_EQ(persistence::SaveServerList(DatabasePath(), {&record}), 1);
    // The day and the one after, which the next pass takes.
    BackupPlan plan = testing::WholeDayPlan(day_);
    plan.endDate = DayEndOf(AddDays(day_, 1));
    ASSERT_EQ(persistence::SavePlan(DatabasePath(), "Shop", plan), 1);
  }

  fs::path ChannelFolder(int channel) const {
    return drive_ / "_VIDEO_BACKUP_" / storage::DayText(day_) / "Shop" / kFolders[channel];
  }

  int Verify(bool repair, std::string* out) {
    ctl::VerifyRequest request;
    request.repair = repair;
    request.databasePath = DatabasePath();
    request.known = {"Shop"};
    request.now = platform::Now();
    std::ostringstream text, err;
    const int exit = ctl::RunVerify(request, text, err);
    *out = text.str() + err.str();
    return exit;
  }

  void RepairAndPassAgain(bool restart);

  CalendarTime day_ = 0;
  fs::path drive_;
};

// The day backed up, two of its pieces damaged and repaired, then the next
// pass: of the engine that ran all along, or, with restart, of one started
// after the repair.
void VerifyRepairBesideEngine::RepairAndPassAgain(bool restart) {
  BackupManager* manager = &StartManager();
  ASSERT_EQ(manager->StartBackup("Shop", 1), 1);
  ASSERT_TRUE(
      WaitForServerLog("Shop", testing::EndLine("THREAD_NORMAL_EXIT", day_), kPassTimeoutMs));
  ASSERT_TRUE(PumpUntil([&] { return WorkerState("Shop") != THREAD_RUN; }, kPassTimeoutMs));
  // Each channel's one piece, and the bytes it landed with.
  std::vector<fs::path> pieces;
  std::vector<std::vector<std::uint8_t>> landed;
  for (int channel = 0; channel < 3; ++channel) {
    const std::vector<std::string> names = testing::FolderNames(ChannelFolder(channel));
    ASSERT_EQ(names.size(), 1u) << ChannelFolder(channel);
    pieces.push_back(ChannelFolder(channel) / names[0]);
    landed.push_back(testing::ReadAll(pieces.back()));
    ASSERT_FALSE(landed.back().empty()) << pieces.back();
  }

  if (restart) StopManager();

  // One piece with a byte flipped, one cut short.
  {
    std::fstream piece(pieces[1], std::ios::in | std::ios::out | std::ios::binary);
    piece.seekp(100);
    piece.put(static_cast<char>(~landed[1][100]));
  }
  fs::resize_file(pieces[2], landed[2].size() / 2);
  std::string report;
  ASSERT_EQ(Verify(true, &report), 1) << report;
  EXPECT_FALSE(fs::exists(pieces[1])) << report;
  EXPECT_FALSE(fs::exists(pieces[2])) << report;
  std::vector<persistence::MissedPiece> missed;
  persistence::LoadMissedPieces(DatabasePath(), "Shop", &missed);
  EXPECT_EQ(missed.size(), 2u) << report;

  // The engine's next pass, as the tick of the running host starts it.
  const CalendarTime next = AddDays(day_, 1);
  if (restart) {
    manager = &StartManager();
    ASSERT_EQ(manager->StartBackup("Shop", 1), 1);
  } else {
    manager->MonitorPass();
  }
  ASSERT_TRUE(
      WaitForServerLog("Shop", testing::EndLine("THREAD_NORMAL_EXIT", next), kPassTimeoutMs));
  for (int channel = 0; channel < 3; ++channel)
    EXPECT_EQ(testing::ReadAll(pieces[channel]), landed[channel]) << pieces[channel];
  persistence::LoadMissedPieces(DatabasePath(), "Shop", &missed);
  EXPECT_TRUE(missed.empty());
  EXPECT_EQ(Verify(false, &report), 0) << report;
  StopManager();
}

TEST_F(VerifyRepairBesideEngine, TheRunningEngineFetchesTheRepairedPiecesAgain) {
  RepairAndPassAgain(false);
}

TEST_F(VerifyRepairBesideEngine, AnEngineStartedAfterTheRepairFetchesThemAlike) {
  RepairAndPassAgain(true);
}

}  // namespace
}  // namespace engine
