// The engine backs up an ONVIF recorder (device type 5) through the real
// device library: canned SOAP services and a replay server on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "devices/onvif/testing/onvif_device.h"
#include "devices/onvif/testing/rtsp_server.h"
#include "devices/onvif/testing/video_source.h"
#include "engine/backup_plan.h"
#include "engine/backup_server.h"
#include "engine/cfg_backup_thread.h"
#include "engine/engine_messages.h"
#include "engine/testing/engine_test.h"
#include "persistence/config_store.h"
#include "persistence/system_params.h"
#include "storage/backup_file_name.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using onvif::testing::TestDevice;
using onvif::testing::TestOnvifDevice;
using onvif::testing::TestRecording;
using onvif::testing::TestRtspServer;
using persistence::ServerInfo;

constexpr unsigned kPassTimeoutMs = 60000;

CalendarTime At(CalendarTime day, int hour, int minute, int second) {
  SYSTEMTIME st = platform::TimeToSystemTime(day);
  st.wHour = static_cast<platform::WORD>(hour);
  st.wMinute = static_cast<platform::WORD>(minute);
  st.wSecond = static_cast<platform::WORD>(second);
  return platform::SystemTimeToTime(st);
}

std::string EndLine(CalendarTime day) {
  const SYSTEMTIME st = platform::TimeToSystemTime(day);
  return "****** Backup Plan End (THREAD_NORMAL_EXIT), Date: " + std::to_string(st.wYear) + "-" +
         std::to_string(st.wMonth) + "-" + std::to_string(st.wDay);
}

// Two cameras recorded yesterday from 10:00:00 for 12 s, motion from
// 10:00:03 to 10:00:07. The plan's "All" at 10 o'clock takes Gate's
// continuous range alone (its motion lies within it), "Motion" takes Yard's
// motion interval.
class OnvifBackupTest : public testing::EngineTest {
 protected:
  static void SetUpTestSuite() {
    clip_ = new onvif::testing::VideoClip(onvif::testing::EncodeClip(120, 10, 15));
  }
  static void TearDownTestSuite() { delete clip_; }

  OnvifBackupTest()
      : yesterday_(DayStart(AddDays(platform::Now(), -1))),
        t0_(At(yesterday_, 10, 0, 0)),
        rtsp_(*clip_, t0_) {
    TestDevice d;
    d.replayUri = rtsp_.Url();
    for (int i = 0; i < 2; ++i) {
      TestRecording r;
      r.token = "Rec" + std::to_string(i);
      r.sourceId = "VideoSource_" + std::to_string(i);
      r.sourceName = i == 0 ? "Gate" : "Yard";
      r.data = {{t0_, t0_ + 12}};
      r.events = {{"tns1:VideoSource/MotionAlarm", t0_ + 3, true},
                  {"tns1:VideoSource/MotionAlarm", t0_ + 7, false}};
      d.recordings.push_back(r);
    }
    device_ = std::make_unique<TestOnvifDevice>(d);
  }

  void Prepare() {
    drive_ = drives_.Add('D', "fixed");
    fs::create_directories(fs::path(ProgramFolder()) / "English" / "Backup" / "BackupPara");
    ASSERT_EQ(persistence::SaveDriveEnabled(DatabasePath(), 'D', true), 1);
    ServerInfo info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.szName, "Depot");
    std::strcpy(info.szAddress, "127.0.0.1");
    std::strcpy(info.szUser, "admin");
    std::strcpy(info.szPassword, "secret");
    info.wPort = device_->port();
    info.wDeviceType = persistence::ONVIF_DEVICE;
    const ServerInfo* records[] = {&info};
    ASSERT_EQ(persistence::SaveServerList(DatabasePath(), {std::begin(records), std::end(records)}),
              1);
    BackupPlan plan;
    std::memset(&plan, 0, sizeof plan);
    for (int day = 0; day < 7; ++day) {
      plan.rows[0].cells[24 * day + 10] = RECORD_ALL;
      plan.rows[1].cells[24 * day + 10] = RECORD_MOTION;
    }
    plan.startDate = platform::TimeToSystemTime(yesterday_);
    plan.endDate = DayEndOf(yesterday_);
    plan.endWay = 1;
    ASSERT_EQ(persistence::SavePlan(DatabasePath(), "Depot", plan), 1);
  }

  fs::path Folder(const char* channel) const {
    return drive_ / "_VIDEO_BACKUP_" / storage::DayText(yesterday_) / "Depot" / channel;
  }

  struct Expected {
    const char* channel;
    CalendarTime start, end;
    int cell;
    std::size_t firstFrame, lastFrame;
  };
  std::vector<Expected> Pieces() const {
    return {{"Gate", t0_, t0_ + 12, RECORD_ALL, 0, 119},
            {"Yard", t0_ + 3, t0_ + 7, RECORD_MOTION, 30, 70}};
  }

  // Each channel holds its one piece, exactly the source's frames.
  void ExpectPieces() {
    for (const Expected& e : Pieces()) {
      std::size_t files = 0;
      for (const auto& entry : fs::directory_iterator(Folder(e.channel))) {
        (void)entry;
        ++files;
      }
      EXPECT_EQ(files, 1u) << e.channel;
      const fs::path piece =
          Folder(e.channel) / storage::BackupFileName(e.start, e.end, e.cell, false);
      ASSERT_TRUE(fs::exists(piece)) << piece;
      const auto frames = onvif::testing::DecodeFile(piece.string());
      EXPECT_TRUE(frames.firstIsKeyframe) << piece;
      EXPECT_EQ(frames.decodeErrors, 0) << piece;
      EXPECT_EQ(frames.sums, onvif::testing::DecodedSums(*clip_, e.firstFrame, e.lastFrame))
          << piece;
    }
  }

  static inline onvif::testing::VideoClip* clip_ = nullptr;
  CalendarTime yesterday_;
  CalendarTime t0_;
  TestRtspServer rtsp_;
  std::unique_ptr<TestOnvifDevice> device_;
  fs::path drive_;
};

TEST_F(OnvifBackupTest, ADayOfTwoChannelsIsBackedUpAsPlayableMp4Pieces) {
  Prepare();
  BackupManager& manager = StartManager();
  ASSERT_TRUE(manager.FindServer("Depot")->LoggedIn());
  EXPECT_EQ(manager.StartBackup("Depot", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Depot", EndLine(yesterday_), kPassTimeoutMs));
  EXPECT_EQ(CountLog("INFO:", "Total Download Files 1"), 2);
  ExpectPieces();
  EXPECT_EQ(device_->endSearches(), device_->findEvents());
}

TEST_F(OnvifBackupTest, ADroppedReplayFailsItsPieceAndALaterPassFetchesIt) {
  Prepare();
  rtsp_.SetFaults({20, std::nullopt, true});
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Depot", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Depot", EndLine(yesterday_), kPassTimeoutMs));
  for (const Expected& e : Pieces()) {
    const std::string name = "[D:] " + storage::BackupFileName(e.start, e.end, e.cell, true);
    EXPECT_EQ(CountLog("ERROR:", name + " Download Fail !"), 1) << name;
    // The device library says why.
    EXPECT_EQ(CountLog("WARING:", name + ": the connection dropped."), 1) << name;
  }
  for (const char* channel : {"Gate", "Yard"}) {
    if (!fs::exists(Folder(channel))) continue;
    for (const auto& entry : fs::directory_iterator(Folder(channel))) {
      ADD_FAILURE() << "a failed piece was kept: " << entry.path();
    }
  }

  rtsp_.SetFaults({});
  manager.SetBackupRange("Depot", 1, yesterday_, DayEnd(yesterday_));
  ASSERT_EQ(manager.StartBackup("Depot", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Depot", EndLine(yesterday_), kPassTimeoutMs, 2));
  ExpectPieces();
}

TEST_F(OnvifBackupTest, AFailedSearchLeadsToANewPass) {
  Prepare();
  BackupManager& manager = StartManager();
  ASSERT_TRUE(manager.FindServer("Depot")->LoggedIn());
  // The recorder refuses every call for a while, just as the pass searches.
  device_->Fail(true);
  ASSERT_EQ(manager.StartBackup("Depot", 1), 1);
  ASSERT_TRUE(
      WaitForServerLog("Depot", testing::EndLine("SERVER_DISCONNECT", yesterday_), kPassTimeoutMs));
  EXPECT_GE(CountServerLog("Depot", "Search Record Files Fail!"), 1);
  ASSERT_TRUE(PumpUntil([&] { return WorkerState("Depot") == SERVER_DISCONNECT; }, 5000));
  device_->Fail(false);

  // The tick's passes, as they come: the monitor pass sees the failed pass of
  // a server that is still logged in, the reconnect pass logs it in again and
  // the plan starts over.
  manager.MonitorPass();
  manager.ReconnectPass();
  ASSERT_TRUE(WaitForServerLog("Depot", EndLine(yesterday_), kPassTimeoutMs));
  EXPECT_EQ(CountServerLog("Depot", "Server Restart The Current Backup Plan After Disconnect!"), 1);
  ExpectPieces();
}

}  // namespace
}  // namespace engine
