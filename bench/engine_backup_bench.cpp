// One large day backed up by the engine (manager, worker, device library,
// simulator on loopback, configuration database, drive of the drive map),
// beside a plain copy of the same bytes in the same run. Reports the ratio,
// the process's peak memory and its CPU time per GiB.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/engine_bench_setup.h"
#include "engine/backup_plan.h"
#include "platform/local_time.h"
#include "simulators/recorder_sim/recorder.h"

namespace {

namespace fs = std::filesystem;

// Has the engine back up a simulated day, then copies the files it produced with a simple read and
// write loop and publishes both speeds as counters. Scratch folders, recorder and database
// settings are prepared before the benchmark loop, which times only the span from StartBackup
// until the worker leaves its running state. The recorder runs inside this process, so the CPU and
// memory figures include its share. The code after the loop expects a single iteration.
constexpr int kPieces = 4;
constexpr std::uint64_t kPieceBytes = 256ull << 20;

// Plain copy with a 1 MiB buffer; returns seconds.
double CopyFiles(const std::vector<fs::path>& files, const fs::path& to) {
  fs::create_directories(to);
  std::vector<char> buffer(1 << 20);
  const auto start = std::chrono::steady_clock::now();
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ofstream out(to / file.filename(), std::ios::binary);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      out.write(buffer.data(), in.gcount());
    }
  }
  return bench::Since(start);
}

void BM_EngineBacksUpOneLargeDay(benchmark::State& state) {
  const bool systemWaits = state.range(0) != 0;
  const bench::BenchProgramFolder folder("engine_bench");
  const engine::CalendarTime day = engine::DayStart(engine::AddDays(platform::Now(), -1));
  recorder_sim::RecorderConfig config;
  config.deviceType = persistence::HIK_DEVICE;
  config.channels.push_back({"cam", {}});
  for (int i = 0; i < kPieces; ++i) {
    const engine::CalendarTime start = day + engine::CalendarTime{8 + i} * 3600;
    config.channels[0].files.push_back(recorder_sim::MakeGeneratedFile(
        0, 0, platform::TimeToSystemTime(start), platform::TimeToSystemTime(start + 3599), "MARK",
        kPieceBytes));
  }
  recorder_sim::Recorder recorder(config);
  recorder.Start();
  folder.AddRecorder(recorder.Port(), persistence::HIK_DEVICE);

  engine::EngineTiming timing;
  if (!systemWaits) {
    timing.worker.pollMs = 5;
    timing.worker.pauseMs = 5;
  }
  double engineSeconds = 0, copySeconds = 0, cpu = 0;
  for ([[maybe_unused]] auto _ : state) {
    const bench::EnginePass pass = bench::BackUpOnce(folder.Resources(), timing);
    engineSeconds = pass.seconds;
    cpu = pass.cpuSeconds;
    state.SetIterationTime(engineSeconds);
  }
  std::vector<fs::path> files;
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder.Drive())) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
      bytes += entry.file_size();
    }
  }
  copySeconds = CopyFiles(files, folder.Root() / "copy");
  const double gib = static_cast<double>(bytes) / (1ull << 30);
  state.counters["GiB"] = gib;
  state.counters["engine_MiB_per_s"] = bytes / engineSeconds / (1 << 20);
  state.counters["copy_MiB_per_s"] = bytes / copySeconds / (1 << 20);
  state.counters["engine_over_copy_time"] = engineSeconds / copySeconds;
  state.counters["cpu_s_per_GiB"] = cpu / gib;
  state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
  if (bytes != kPieces * kPieceBytes) state.SkipWithError("the day was not backed up whole");

  recorder.Stop();
}

// 1: the system's waits (20 ms polls, no pause after a piece);
// 0: polls and pauses shrunk, to show the data path alone.
BENCHMARK(BM_EngineBacksUpOneLargeDay)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
