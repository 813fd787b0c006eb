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
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/engine_bench_setup.h"
#include "bench/plain_replay_pull.h"
#include "engine/backup_plan.h"
#include "platform/local_time.h"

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
  const bench::BenchProgramFolder folder("onvif_bench");
  const fs::path& root = folder.Root();
  const fs::path plain = root / "gstreamer";
  fs::create_directories(plain);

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
  if (!sim.Start(root / "onvif.ini")) return state.SkipWithError("onvif-sim does not start");

  folder.AddRecorder(sim.Port(), persistence::ONVIF_DEVICE);

  InitPlainPull();
  double engineSeconds = 0, plainSeconds = 0, engineCpu = 0, plainCpu = 0, enginePeakMiB = 0;
  bool plainOk = true;
  for ([[maybe_unused]] auto _ : state) {
    const bench::EnginePass pass = bench::BackUpOnce(folder.Resources());
    engineSeconds = pass.seconds;
    engineCpu = pass.cpuSeconds;
    state.SetIterationTime(engineSeconds);
    enginePeakMiB = bench::PeakRssMiB();

    const std::string uri =
        "rtsp://127.0.0.1:" + std::to_string(sim.RtspPort()) + "/recording/Recording1";
    const double plainCpuBefore = bench::CpuSeconds();
    const auto plainStart = std::chrono::steady_clock::now();
    for (int i = 0; i < kPieces; ++i) {
      const double from = static_cast<double>(first + engine::CalendarTime{i} * 3600);
      plainOk = PullWithGStreamer(uri, from, from + 3599,
                                  (plain / ("piece" + std::to_string(i) + ".mp4")).string()) &&
                plainOk;
    }
    plainSeconds = bench::Since(plainStart);
    plainCpu = bench::CpuSeconds() - plainCpuBefore;
  }
  const std::uint64_t bytes = BytesUnder(folder.Drive());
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
  for (const auto& entry : fs::recursive_directory_iterator(folder.Drive()))
    pieces += entry.is_regular_file();
  if (pieces != kPieces) state.SkipWithError("the engine did not back the day up whole");
  if (!plainOk) state.SkipWithError("the plain pipeline failed");
}

BENCHMARK(BM_OnvifDayThroughEngineAndGStreamer)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
