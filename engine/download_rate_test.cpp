// While a pass runs, the status board shows the rate a recorder sends at,
// for both kinds of recorder, also when every piece is over before the
// rate's window: a protocol recorder that paces its playbacks, and an ONVIF
// recorder that paces the frames of its replays. A slow machine only lowers
// what is measured; the bounds are wide.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "devices/onvif/testing/onvif_device.h"
#include "devices/onvif/testing/rtsp_server.h"
#include "devices/onvif/testing/video_source.h"
#include "engine/backup_plan.h"
#include "engine/testing/engine_test.h"
#include "simulators/recorder_sim/content.h"
#include "storage/backup_file_name.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kPassTimeoutMs = 60000;
constexpr std::uint64_t kProtocolRate = 20000;  // bytes per second
constexpr int kFrameDelayMs = 25;
const std::vector<std::string> kChannels = {"Gate", "Yard"};

// Each of two channels recorded yesterday from 08:00:00 a file that one
// piece takes whole, in about a second.
class DownloadRateTest : public testing::EngineTest {
 protected:
  static void SetUpTestSuite() {
    clip_ = new onvif::testing::VideoClip(onvif::testing::EncodeClip(40, 10, 10));
  }
  static void TearDownTestSuite() { delete clip_; }

  DownloadRateTest()
      : yesterday_(DayStart(AddDays(platform::Now(), -1))), t0_(testing::At(yesterday_, 8, 0)) {}

  // One piece at a time: the board sums the rates of the pieces in flight.
  void SaveServerAndPlan(persistence::ServerInfo info) {
    info.bPiecesAtOnce = 1;
    drive_ = AddBackupDrive();
    SaveServer(info, testing::HourPlan(yesterday_, 8, {RECORD_ALL, RECORD_ALL}));
  }

  void PrepareProtocol() {
    recorder_sim::Recorder& recorder = AddRecorder("Depot", persistence::HIK_DEVICE, kChannels);
    recorder.SetRate(kProtocolRate);
    for (int channel = 0; channel < 2; ++channel) {
      recorder.AddRecordFile(
          channel, recorder_sim::MakeGeneratedFile(channel, 0, platform::TimeToSystemTime(t0_),
                                                   platform::TimeToSystemTime(t0_ + 30), "MARK",
                                                   kProtocolRate));
    }
    SaveServerAndPlan(RecordOf(recorder, "Depot"));
  }

  void PrepareOnvif() {
    rtsp_ = std::make_unique<onvif::testing::TestRtspServer>(*clip_, t0_);
    onvif::testing::RtspFaults paced;
    paced.frameDelayMs = kFrameDelayMs;
    rtsp_->SetFaults(paced);
    onvif::testing::TestDevice d;
    d.replayUri = rtsp_->Url();
    for (int i = 0; i < 2; ++i) {
      onvif::testing::TestRecording r;
      r.token = "Rec" + std::to_string(i);
      r.sourceName = kChannels[static_cast<std::size_t>(i)];
      r.data = {{t0_, t0_ + 4}};
      d.recordings.push_back(r);
    }
    device_ = std::make_unique<onvif::testing::TestOnvifDevice>(d);
    SaveServerAndPlan(testing::OnvifRecordOf("Depot", device_->port()));
  }

  // The highest rate the board showed while the pass ran.
  double PeakRateOfAPass() {
    BackupManager& manager = StartManager();
    EXPECT_EQ(manager.StartBackup("Depot", 1), 1);
    const std::string end = testing::EndLine("THREAD_NORMAL_EXIT", yesterday_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPassTimeoutMs);
    double peak = 0;
    while (CountServerLog("Depot", end) == 0 && std::chrono::steady_clock::now() < until) {
      for (const ServerStatus& s : StatusBoard::Instance().Snapshot())
        if (s.server == "Depot") peak = std::max(peak, s.bytesPerSecond);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(CountServerLog("Depot", end), 1);
    return peak;
  }

  // The bytes of a channel's piece, landed.
  std::uintmax_t PieceBytes(const std::string& channel) const {
    const fs::path folder =
        drive_ / "_VIDEO_BACKUP_" / storage::DayText(yesterday_) / "Depot" / channel;
    const auto names = testing::FolderNames(folder);
    EXPECT_EQ(names.size(), 1u) << folder;
    return names.empty() ? 0 : fs::file_size(folder / names[0]);
  }

  static inline onvif::testing::VideoClip* clip_ = nullptr;
  CalendarTime yesterday_;
  CalendarTime t0_;
  fs::path drive_;
  std::unique_ptr<onvif::testing::TestRtspServer> rtsp_;
  std::unique_ptr<onvif::testing::TestOnvifDevice> device_;
};

TEST_F(DownloadRateTest, TheBoardShowsTheRateOfShortProtocolPieces) {
  PrepareProtocol();
  const double peak = PeakRateOfAPass();
  EXPECT_EQ(PieceBytes("Gate"), kProtocolRate);
  EXPECT_GT(peak, kProtocolRate / 10.0);
  EXPECT_LT(peak, kProtocolRate * 2.0);
}

TEST_F(DownloadRateTest, TheBoardShowsTheRateOfShortOnvifPieces) {
  PrepareOnvif();
  const double peak = PeakRateOfAPass();
  // The recorder sends a piece's frames in no less than this.
  const double seconds = static_cast<double>(clip_->frames.size()) * kFrameDelayMs / 1000.0;
  const double sent = static_cast<double>(PieceBytes("Gate")) / seconds;
  EXPECT_GT(peak, sent / 10.0);
  EXPECT_LT(peak, sent * 2.0);
}

}  // namespace
}  // namespace engine
