// The engine backs up an ONVIF recorder (device type 5) through the real
// device library: canned SOAP services and a replay server on loopback.
#include <gtest/gtest.h>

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
#include "storage/backup_file_name.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using onvif::testing::TestDevice;
using onvif::testing::TestOnvifDevice;
using onvif::testing::TestRecording;
using onvif::testing::TestRtspServer;

// Upper limit for one wait on the end of a pass, 60 seconds; the retry test waits twice.
constexpr unsigned kPassTimeoutMs = 60000;

// Replaces the clock part of the given day and keeps its date, so 10, 0, 0 gives ten o'clock on
// that day.
CalendarTime At(CalendarTime day, int hour, int minute, int second) {
  SYSTEMTIME st = platform::TimeToSystemTime(day);
  st.wHour = static_cast<platform::WORD>(hour);
  st.wMinute = static_cast<platform::WORD>(minute);
  st.wSecond = static_cast<platform::WORD>(second);
  return platform::SystemTimeToTime(st);
}

// The log line that marks a normally finished pass over this day. Month and day carry no leading
// zero, so 5 March ends in "-3-5".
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
  // The clip is encoded once and shared by the tests of this fixture, which only read it;
  // TearDownTestSuite frees it.
  static void SetUpTestSuite() {
    clip_ = new onvif::testing::VideoClip(onvif::testing::EncodeClip(120, 10, 15));
  }
  static void TearDownTestSuite() { delete clip_; }

  // The recordings begin yesterday at that time of day.
  explicit OnvifBackupTest(int hour = 10, int minute = 0, int second = 0)
      : yesterday_(DayStart(AddDays(platform::Now(), -1))),
        t0_(At(yesterday_, hour, minute, second)),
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
    drive_ = AddBackupDrive();
    SaveServer(testing::OnvifRecordOf("Depot", device_->port()),
               testing::HourPlan(yesterday_, 10, {RECORD_ALL, RECORD_MOTION}));
  }

  // Where the pieces of one channel land: drive, backup root, day, server, channel. Valid only
  // after Prepare has set drive_.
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
    // The clip's 120 frames cover 12 seconds, ten a second. Gate takes all of them, 0 to 119; Yard
    // runs from second 3 to second 7, which is frames 30 to 70 with both ends included.
    return {{"Gate", t0_, t0_ + 12, RECORD_ALL, 0, 119},
            {"Yard", t0_ + 3, t0_ + 7, RECORD_MOTION, 30, 70}};
  }

  // Each channel holds its one piece, exactly the source's frames.
  void ExpectPieces() {
    for (const Expected& e : Pieces()) {
      // Counting the files first catches surplus pieces that a check for the expected name would
      // miss.
      std::size_t files = 0;
      for (const auto& entry : fs::directory_iterator(Folder(e.channel))) {
        (void)entry;
        ++files;
      }
      EXPECT_EQ(files, 1u) << e.channel;
      const fs::path piece =
          Folder(e.channel) / storage::BackupFileName(e.start, e.end, e.cell, false);
      // Decoding needs the file, so a missing one ends this helper at once; the ASSERT returns
      // from the helper, not from the calling test.
      ASSERT_TRUE(fs::exists(piece)) << piece;
      const auto frames = onvif::testing::DecodeFile(piece.string());
      EXPECT_TRUE(frames.firstIsKeyframe) << piece;
      EXPECT_EQ(frames.decodeErrors, 0) << piece;
      // Comparing the decoded frames with the source range shows both a lost frame and a shifted
      // start, which a file size would not.
      EXPECT_EQ(frames.sums, onvif::testing::DecodedSums(*clip_, e.firstFrame, e.lastFrame))
          << piece;
    }
  }

  static inline onvif::testing::VideoClip* clip_ = nullptr;
  // Members are initialised in this order: t0_ is computed from yesterday_, and rtsp_ takes t0_,
  // so they cannot be rearranged.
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
  // One line for each of the two channels, each reporting a single file.
  EXPECT_EQ(CountLog("INFO:", "Total Download Files 1"), 2);
  ExpectPieces();
  // The two counts must agree, so no event search is left open on the device.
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

// The recordings run from 10:59:54 over the hour, and the plan takes the
// 10 o'clock hour: its pieces end at 10:59:59 and hold that second to its
// end, up to the frame on the hour.
class OnvifHourEndTest : public OnvifBackupTest {
 protected:
  OnvifHourEndTest() : OnvifBackupTest(10, 59, 54) {}
};

TEST_F(OnvifHourEndTest, APieceEndingAtTheHourHoldsItsLastSecond) {
  Prepare();
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Depot", 1), 1);
  ASSERT_TRUE(WaitForServerLog("Depot", EndLine(yesterday_), kPassTimeoutMs));
  const CalendarTime lastSecond = At(yesterday_, 10, 59, 59);
  const struct {
    const char* channel;
    CalendarTime start;
    int cell;
    std::size_t firstFrame;
  } pieces[] = {{"Gate", t0_, RECORD_ALL, 0}, {"Yard", t0_ + 3, RECORD_MOTION, 30}};
  for (const auto& p : pieces) {
    const fs::path file =
        Folder(p.channel) / storage::BackupFileName(p.start, lastSecond, p.cell, false);
    ASSERT_TRUE(fs::exists(file)) << file;
    const auto frames = onvif::testing::DecodeFile(file.string());
    EXPECT_EQ(frames.decodeErrors, 0) << file;
    EXPECT_EQ(frames.sums, onvif::testing::DecodedSums(*clip_, p.firstFrame, 60)) << file;
  }
}

// The engine released (as SIGTERM does) while the recorder holds a replay
// open and sends nothing: the pass still ends as a stop does, and says first
// that the piece in flight was cut short and will be fetched again.
TEST_F(OnvifBackupTest, AStopDuringAHungReplaySaysThePieceWillBeFetchedAgain) {
  Prepare();
  rtsp_.SetFaults({std::nullopt, 20, true});
  BackupManager& manager = StartManager();
  ASSERT_EQ(manager.StartBackup("Depot", 1), 1);
  const std::string piece = storage::BackupFileName(t0_, t0_ + 12, RECORD_ALL, true);
  ASSERT_TRUE(PumpUntil([&] { return rtsp_.plays() > 0; }, kPassTimeoutMs));
  StopManager();
  const std::string line = "[D:] " + piece + " Download Cut Short By The Stop, To Download Again.";
  EXPECT_EQ(CountLog("WARING:", line), 1);
  const int cut = FindLog(line);
  ASSERT_GE(cut, 0);
  EXPECT_GT(FindLog(EndLine(yesterday_), cut), cut);
  EXPECT_EQ(CountLog("ERROR:", "Download Fail !"), 0);
  EXPECT_TRUE(testing::FolderNames(Folder("Gate")).empty());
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
