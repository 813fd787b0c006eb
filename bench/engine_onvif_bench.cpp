// One day of one-hour H.264 pieces from an ONVIF recorder (onvif-sim as a
// process, a moving zone plate at a camera's bit rate) backed up by the
// engine through libLinkwell, beside the same ranges pulled by a plain
// GStreamer pipeline (rtspsrc in ONVIF mode into mp4mux and a file) in the
// same run. Both wait on the simulator's encoder; the ratio tells what the
// engine's data path costs on top. Reports the ratio, the CPU time per GiB
// of pieces of each and the process's peak memory after the engine's pass.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/plain_replay_pull.h"
#include "engine/backup_manager.h"
#include "engine/backup_plan.h"
#include "engine/backup_server.h"
#include "engine/cfg_backup_thread.h"
#include "engine/engine_messages.h"
#include "persistence/config_store.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_params.h"
#include "platform/data_protection.h"
#include "platform/debug_output.h"
#include "platform/program_folder.h"
#include "platform/window_messages.h"
#include "program_folder/config_database.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPieces = 3;
constexpr int kFirstHour = 8;
// 320x240 at 25 frames a second, a keyframe every 2 s, a moving zone plate
// at a fixed quantizer: about a camera's sub-stream rate, and a picture the
// simulator encodes fast enough (at 1280x720 it runs at about 3x real time,
// hours for a day).
constexpr const char* kVideo =
    "pattern = zone-plate\nwidth = 320\nheight = 240\nfps = 25\nkeyframe_interval = 50\n"
    "quantizer = 26\n";

class Owner : public engine::ManagerOwner {
 public:
  explicit Owner(std::string resources) : resources_(std::move(resources)) {}
  platform::HWND ConfigWindowHandle() const override { return sink_.Handle(); }
  std::string ResourceFolder() const override { return resources_; }
  platform::QueueSink sink_;

 private:
  std::string resources_;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::uint64_t BytesUnder(const fs::path& folder) {
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

// onvif-sim as a child process, stopped with SIGTERM.
class Simulator {
 public:
  bool Start(const fs::path& config) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      const std::string program = std::string(RECOLTA_PROGRAM_FOLDER) + "/onvif-sim";
      execl(program.c_str(), program.c_str(), "--config", config.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[256];
    unsigned port = 0, rtsp = 0;
    // "recorder [NAME] listening on ADDRESS:PORT rtsp RTSP_PORT"
    if (lines && std::fgets(line, sizeof line, lines)) {
      const char* colon = std::strrchr(line, ':');
      if (colon) std::sscanf(colon + 1, "%u rtsp %u", &port, &rtsp);
    }
    if (lines) std::fclose(lines);
    port_ = static_cast<std::uint16_t>(port);
    rtspPort_ = static_cast<std::uint16_t>(rtsp);
    return port_ != 0 && rtspPort_ != 0;
  }
  ~Simulator() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::uint16_t Port() const { return port_; }
  std::uint16_t RtspPort() const { return rtspPort_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t rtspPort_ = 0;
};

void BM_OnvifDayThroughEngineAndGStreamer(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("onvif_bench_" + std::to_string(getpid()));
  const fs::path program = root / "program";
  const fs::path drive = root / "drive-D";
  const fs::path plain = root / "gstreamer";
  fs::create_directories(program / "English" / "Backup" / "BackupPara");
  fs::create_directories(drive);
  fs::create_directories(plain);
  std::ofstream(program / "Drives.ini") << "[Drives]\nD=" << drive.string() << ",fixed\n";
  fs::create_symlink(fs::path(RECOLTA_PROGRAM_FOLDER) / "libLinkwell.so",
                     program / "libLinkwell.so");
  platform::SetProgramFolderForTests(program.string());
  platform::SetKeyFileForTests((root / "key").string());
  platform::SetDebugOutputCapture([](const std::string&) {});

  // Yesterday kFirstHour.. in local time, written in UTC for the simulator.
  const engine::CalendarTime day = engine::DayStart(engine::AddDays(platform::Now(), -1));
  const engine::CalendarTime first = day + engine::CalendarTime{kFirstHour} * 3600;
  std::ofstream config(root / "onvif.ini");
  config << "[Bench]\nrecordings = 1\nsource1 = cam\n" << kVideo;
  for (int i = 0; i < kPieces; ++i) {
    const std::time_t start = first + std::time_t{i} * 3600;
    char text[64];
    std::strftime(text, sizeof text, "%Y%m%d, %H%M%S", std::gmtime(&start));
    // Touching ranges would merge: each hour ends a second early.
    const std::time_t end = start + 3599;
    char endText[16];
    std::strftime(endText, sizeof endText, "%H%M%S", std::gmtime(&end));
    config << "data = 1, " << text << "-" << endText << "\n";
  }
  config.close();
  Simulator sim;
  if (!sim.Start(root / "onvif.ini")) {
    fs::remove_all(root);
    return state.SkipWithError("onvif-sim does not start");
  }

  const std::string resources = program.string() + "\\English\\Backup\\";
  const std::string database =
      persistence::ToDatabasePath(program_folder::ConfigDatabaseFile(resources));
  persistence::SaveDriveEnabled(database, 'D', true);
  persistence::ServerInfo info;
  std::memset(&info, 0, sizeof info);
  std::strcpy(info.szName, "Bench");
  std::strcpy(info.szAddress, "127.0.0.1");
  std::strcpy(info.szUser, "admin");
  std::strcpy(info.szPassword, "admin");
  info.wPort = sim.Port();
  info.wDeviceType = persistence::ONVIF_DEVICE;
  persistence::SaveServerList(database, {&info});
  persistence::BackupPlan plan;
  std::memset(&plan, 0, sizeof plan);
  for (auto& row : plan.rows) std::memset(row.cells, engine::RECORD_ALL, sizeof row.cells);
  persistence::SavePlan(database, "Bench", plan);

  InitPlainPull();
  double engineSeconds = 0, plainSeconds = 0, engineCpu = 0, plainCpu = 0, enginePeakMiB = 0;
  bool plainOk = true;
  for ([[maybe_unused]] auto _ : state) {
    Owner owner(resources);
    engine::BackupManager manager;
    manager.Init(&owner);
    engine::BackupServer* server = manager.FindServer("Bench");
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    manager.StartBackup("Bench", 1);
    while (server->Worker()->State() == engine::THREAD_RUN) platform::Sleep(5);
    engineSeconds = Since(start);
    engineCpu = CpuSeconds() - cpuBefore;
    state.SetIterationTime(engineSeconds);
    manager.DeInit();
    enginePeakMiB = PeakRssMiB();

    const std::string uri =
        "rtsp://127.0.0.1:" + std::to_string(sim.RtspPort()) + "/recording/Recording1";
    const double plainCpuBefore = CpuSeconds();
    const auto plainStart = std::chrono::steady_clock::now();
    for (int i = 0; i < kPieces; ++i) {
      const double from = static_cast<double>(first + engine::CalendarTime{i} * 3600);
      plainOk = PullWithGStreamer(uri, from, from + 3599,
                                  (plain / ("piece" + std::to_string(i) + ".mp4")).string()) &&
                plainOk;
    }
    plainSeconds = Since(plainStart);
    plainCpu = CpuSeconds() - plainCpuBefore;
  }
  const std::uint64_t bytes = BytesUnder(drive);
  const std::uint64_t plainBytes = BytesUnder(plain);
  const double gib = static_cast<double>(bytes) / (1ull << 30);
  state.counters["engine_GiB"] = gib;
  state.counters["plain_GiB"] = static_cast<double>(plainBytes) / (1ull << 30);
  state.counters["engine_MiB_per_s"] = bytes / engineSeconds / (1 << 20);
  state.counters["plain_MiB_per_s"] = plainBytes / plainSeconds / (1 << 20);
  state.counters["engine_over_plain_throughput"] =
      (bytes / engineSeconds) / (plainBytes / plainSeconds);
  state.counters["engine_cpu_s_per_GiB"] = engineCpu / gib;
  state.counters["plain_cpu_s_per_GiB"] =
      plainCpu / (static_cast<double>(plainBytes) / (1ull << 30));
  // The process's peak while only the engine had run.
  state.counters["engine_peak_rss_MiB"] = enginePeakMiB;
  std::size_t pieces = 0;
  for (const auto& entry : fs::recursive_directory_iterator(drive))
    pieces += entry.is_regular_file();
  if (pieces != kPieces) state.SkipWithError("the engine did not back the day up whole");
  if (!plainOk) state.SkipWithError("the plain pipeline failed");

  platform::SetDebugOutputCapture({});
  platform::SetProgramFolderForTests("");
  platform::SetKeyFileForTests("");
  fs::remove_all(root);
}

BENCHMARK(BM_OnvifDayThroughEngineAndGStreamer)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
