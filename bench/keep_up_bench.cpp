// Keeping up with recorders: each has 8 channels recording 4 Mbit/s, serves
// each playback at 4 MB/s and lets its user have 4 at once, so one playback
// at a time can at best copy one recorded hour per wall hour, four at once
// four. The recorders are handed over as a host hands them, set to download
// 4 or 1 pieces at once, and the engine, with the system's waits, backs up
// their last day from the first tick on. Printed: recorded hours backed up
// per wall hour from the first download on, the share of the 4 playbacks'
// rate that used, the time from start to the first download, and the CPU
// share and peak memory of the process (engine and simulated recorders
// together).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine_bench_setup.h"
#include "engine/backup_manager.h"
#include "engine/backup_plan.h"
#include "engine/backup_server.h"
#include "engine/cfg_backup_thread.h"
#include "persistence/config_store.h"
#include "persistence/system_params.h"
#include "platform/local_time.h"
#include "platform/sync.h"
#include "simulators/recorder_sim/recorder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 8;
constexpr std::uint64_t kRecordedBytesPerSecond = 500000;  // 4 Mbit/s
constexpr std::uint64_t kPlaybackRate = 4000000;
constexpr int kPlaybacksAllowed = 4;

struct Result {
  double worstHoursPerHour = 0;  // the slowest recorder's
  double linkShare = 0;          // mean over the recorders
  double firstDownloadMax = 0;   // seconds from the start
  double cpuShare = 0;           // cores
  double peakRssMiB = 0;
  bool whole = false;
};

std::unique_ptr<recorder_sim::Recorder> StartRecorder(engine::CalendarTime day, int seconds) {
  recorder_sim::RecorderConfig config;
  config.deviceType = persistence::HIK_DEVICE;
  config.rateBytesPerSecond = kPlaybackRate;
  config.maxPlaybacks = kPlaybacksAllowed;
  const engine::CalendarTime start = day + engine::CalendarTime{8} * 3600;
  for (int ch = 0; ch < kChannels; ++ch) {
    config.channels.push_back({"cam " + std::to_string(ch + 1), {}});
    config.channels.back().files.push_back(recorder_sim::MakeGeneratedFile(
        ch, 0, platform::TimeToSystemTime(start), platform::TimeToSystemTime(start + seconds),
        "MARK", static_cast<std::uint64_t>(seconds) * kRecordedBytesPerSecond));
  }
  auto recorder = std::make_unique<recorder_sim::Recorder>(config);
  recorder->Start();
  return recorder;
}

persistence::ServerInfo RecordOf(const std::string& name, std::uint16_t port, int piecesAtOnce) {
  persistence::ServerInfo info;
  std::memset(&info, 0, sizeof info);
  std::snprintf(info.szName, sizeof info.szName, "%s", name.c_str());
  std::strcpy(info.szAddress, "127.0.0.1");
  std::strcpy(info.szUser, "admin");
  std::strcpy(info.szPassword, recorder_sim::kDefaultPassword);
  info.wPort = port;
  info.wDeviceType = persistence::HIK_DEVICE;
  info.bPiecesAtOnce = static_cast<std::uint8_t>(piecesAtOnce);
  return info;
}

Result KeepUp(int recorders, int seconds, int piecesAtOnce) {
  const bench::BenchProgramFolder folder("keep_up_bench");
  const engine::CalendarTime day = engine::DayStart(engine::AddDays(platform::Now(), -1));
  persistence::SaveDriveEnabled(folder.DatabasePath(), 'D', true);
  persistence::BackupPlan plan;
  std::memset(&plan, 0, sizeof plan);
  for (auto& row : plan.rows) std::memset(row.cells, engine::RECORD_ALL, sizeof row.cells);

  std::vector<std::unique_ptr<recorder_sim::Recorder>> sims;
  std::vector<persistence::ServerInfo> records;
  for (int i = 0; i < recorders; ++i) {
    sims.push_back(StartRecorder(day, seconds));
    const std::string name = "Recorder " + std::to_string(i + 1);
    records.push_back(RecordOf(name, sims.back()->Port(), piecesAtOnce));
    persistence::SavePlan(folder.DatabasePath(), name, plan);
  }

  bench::BenchOwner owner(folder.Resources());
  engine::BackupManager manager;
  const double cpuBefore = bench::CpuSeconds();
  const Clock::time_point start = Clock::now();
  manager.Init(&owner);
  // As a host: its recorders, then the window's first show turns them on.
  for (const persistence::ServerInfo& record : records) {
    manager.AddServer(&record);
    manager.StartBackup(record.szName, 1);
  }
  std::vector<double> first(recorders, -1), end(recorders, -1);
  const double limit = 30.0 + 4.0 * seconds * kChannels * kRecordedBytesPerSecond / kPlaybackRate;
  while (bench::Since(start) < limit) {
    int ended = 0;
    for (int i = 0; i < recorders; ++i) {
      if (first[i] < 0 && sims[i]->DataBytesSent() > 0) first[i] = bench::Since(start);
      const engine::BackupServer* server = manager.FindServer(records[i].szName);
      const engine::CCfgBackupThread* worker = server->Worker();
      if (end[i] < 0 && first[i] >= 0 && worker && worker->State() != engine::THREAD_RUN &&
          server->DueDays() == 0) {
        end[i] = bench::Since(start);
      }
      ended += end[i] >= 0;
    }
    if (ended == recorders) break;
    platform::Sleep(5);
  }
  const double wall = bench::Since(start);
  Result result;
  result.cpuShare = (bench::CpuSeconds() - cpuBefore) / wall;
  manager.DeInit();

  std::uint64_t onDisk = 0, sent = 0;
  int pieces = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder.Drive())) {
    // Pieces only: the day's manifests lie beside their channel folders.
    if (!entry.is_regular_file() || entry.path().extension() != ".mp4") continue;
    onDisk += entry.file_size();
    ++pieces;
  }
  result.worstHoursPerHour = 1e9;
  for (int i = 0; i < recorders; ++i) {
    sent += sims[i]->DataBytesSent();
    if (end[i] < 0) {
      result.worstHoursPerHour = 0;
      continue;
    }
    const double busy = end[i] - first[i];
    result.worstHoursPerHour = std::min(result.worstHoursPerHour, seconds / busy);
    result.linkShare += sims[i]->DataBytesSent() / busy / (kPlaybacksAllowed * kPlaybackRate);
    result.firstDownloadMax = std::max(result.firstDownloadMax, first[i]);
  }
  result.linkShare /= recorders;
  result.peakRssMiB = bench::PeakRssMiB();
  result.whole = pieces == recorders * kChannels && onDisk == sent;
  return result;
}

}  // namespace

int main() {
  struct Case {
    int recorders;
    int seconds;  // recorded per channel
    int piecesAtOnce;
  } cases[] = {{1, 60, 4}, {1, 60, 1}, {16, 60, 4}, {16, 60, 1}};
  std::printf("keep up: %d channels of %.1f Mbit/s a recorder, %.0f MB/s a playback, %d allowed\n",
              kChannels, kRecordedBytesPerSecond * 8 / 1e6, kPlaybackRate / 1e6, kPlaybacksAllowed);
  std::printf("%-10s %-10s %-9s %14s %11s %16s %9s %9s\n", "recorders", "recorded", "at once",
              "hours/wall h", "link share", "first download", "CPU", "peak RSS");
  bool ok = true;
  for (const Case& c : cases) {
    const Result r = KeepUp(c.recorders, c.seconds, c.piecesAtOnce);
    std::printf("%-10d %-10s %-9d %14.3f %10.1f%% %14.2f s %8.2f %6.0f MiB%s\n", c.recorders,
                (std::to_string(c.seconds) + " s").c_str(), c.piecesAtOnce, r.worstHoursPerHour,
                100 * r.linkShare, r.firstDownloadMax, r.cpuShare, r.peakRssMiB,
                r.whole ? "" : "  (not every piece landed whole)");
    ok = ok && r.whole;
  }
  std::printf(
      "goals: hours/wall h at least 3.5 with 4 pieces at once and 0.99 with one at a time; first "
      "download within 5 s with 16 recorders\n");
  return ok ? 0 : 1;
}
