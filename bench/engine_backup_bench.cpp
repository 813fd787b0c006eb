// One large day backed up by the engine (manager, worker, device library,
// simulator on loopback, configuration database, drive of the drive map),
// beside a plain copy of the same bytes in the same run. Reports the ratio,
// the process's peak memory and its CPU time per GiB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/recorder_sim/recorder.h"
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

// Has the engine back up a simulated day, then copies the files it produced with a simple read and
// write loop and publishes both speeds as counters. Scratch folders, recorder and database
// settings are prepared before the benchmark loop, which times only the span from StartBackup
// until the worker leaves its running state. The recorder runs inside this process, so the CPU and
// memory figures include its share. The code after the loop expects a single iteration.
constexpr int kPieces = 4;
constexpr std::uint64_t kPieceBytes = 256ull << 20;

// Must outlive the manager that holds a pointer to it; the benchmark loop declares it first for
// that reason.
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

// Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB. It is a high-water mark that never
// falls, so the second benchmark run in the process reports at least the peak of the first.
double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// Plain copy with a 1 MiB buffer; returns seconds.
double CopyFiles(const std::vector<fs::path>& files, const fs::path& to) {
  // The folder and the buffer are made before the clock starts. All files land in this one folder
  // under their bare names, so those have to differ.
  fs::create_directories(to);
  std::vector<char> buffer(1 << 20);
  const auto start = std::chrono::steady_clock::now();
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ofstream out(to / file.filename(), std::ios::binary);
    // The last read of a file comes up short and ends the loop, but gcount still writes its tail:
    // 2.5 MiB goes out as 1, 1 and 0.5 MiB. A file of exactly 1 MiB adds a second read of 0 bytes,
    // which writes nothing.
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      out.write(buffer.data(), in.gcount());
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_EngineBacksUpOneLargeDay(benchmark::State& state) {
  const bool systemWaits = state.range(0) != 0;
  // Both runs of the benchmark share this path, as the process id is the same. The first must
  // remove it at the end, or create_symlink would throw in the second.
  const fs::path root = fs::temp_directory_path() / ("engine_bench_" + std::to_string(getpid()));
  const fs::path program = root / "program";
  const fs::path drive = root / "drive-D";
  fs::create_directories(program / "English" / "Backup" / "BackupPara");
  fs::create_directories(drive);
  std::ofstream(program / "Drives.ini") << "[Drives]\nD=" << drive.string() << ",fixed\n";
  fs::create_symlink(fs::path(RECOLTA_PROGRAM_FOLDER) / "libLinkwell.so",
                     program / "libLinkwell.so");
  platform::SetProgramFolderForTests(program.string());
  platform::SetKeyFileForTests((root / "key").string());
  platform::SetDebugOutputCapture([](const std::string&) {});

  const engine::CalendarTime day = engine::DayStart(engine::AddDays(platform::Now(), -1));
  recorder_sim::RecorderConfig config;
  config.deviceType = persistence::HIK_DEVICE;
  config.channels.push_back({"cam", {}});
  for (int i = 0; i < kPieces; ++i) {
    // With i = 3 the piece runs from 11:00:00 to 11:59:59 of yesterday.
    const engine::CalendarTime start = day + engine::CalendarTime{8 + i} * 3600;
    config.channels[0].files.push_back(recorder_sim::MakeGeneratedFile(
        0, 0, platform::TimeToSystemTime(start), platform::TimeToSystemTime(start + 3599), "MARK",
        kPieceBytes));
  }
  recorder_sim::Recorder recorder(config);
  // Started ahead of the server record below, which stores the port the recorder listens on.
  recorder.Start();

  const std::string resources = program.string() + "\\English\\Backup\\";
  const std::string database =
      persistence::ToDatabasePath(program_folder::ConfigDatabaseFile(resources));
  persistence::SaveDriveEnabled(database, 'D', true);
  persistence::ServerInfo info;
  // Clears the fields that are not set below, so no stack contents reach the database.
  std::memset(&info, 0, sizeof info);
  std::strcpy(info.szName, "Bench");
  std::strcpy(info.szAddress, "127.0.0.1");
  std::strcpy(info.szUser, "admin");
  std::strcpy(info.szPassword, "admin");
  info.wPort = recorder.Port();
  info.wDeviceType = persistence::HIK_DEVICE;
  persistence::SaveServerList(database, {&info});
  persistence::BackupPlan plan;
  std::memset(&plan, 0, sizeof plan);
  for (auto& row : plan.rows) std::memset(row.cells, engine::RECORD_ALL, sizeof row.cells);
  persistence::SavePlan(database, "Bench", plan);

  engine::EngineTiming timing;
  // Otherwise the engine's default timing stands, and its pause of 1 s after each of four pieces
  // adds about 4 s to the day.
  if (!systemWaits) {
    timing.worker.pollMs = 5;
    timing.worker.pauseMs = 5;
  }
  double engineSeconds = 0, copySeconds = 0, cpu = 0;
  for ([[maybe_unused]] auto _ : state) {
    Owner owner(resources);
    engine::BackupManager manager(timing);
    manager.Init(&owner);
    engine::BackupServer* server = manager.FindServer("Bench");
    // Read after Init, so loading the configuration counts neither as CPU time nor as backup time.
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    manager.StartBackup("Bench", 1);
    while (server->Worker()->State() == engine::THREAD_RUN) platform::Sleep(5);
    engineSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = CpuSeconds() - cpuBefore;
    // The benchmark uses manual time, so this is the duration it reports; setup and DeInit stay
    // out of it.
    state.SetIterationTime(engineSeconds);
    manager.DeInit();
  }
  std::vector<fs::path> files;
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(drive)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
      bytes += entry.file_size();
    }
  }
  // The list was completed first and the copy goes beside the drive, not into it, so the copied
  // files are not counted as backed up.
  copySeconds = CopyFiles(files, root / "copy");
  const double gib = static_cast<double>(bytes) / (1ull << 30);
  state.counters["GiB"] = gib;
  state.counters["engine_MiB_per_s"] = bytes / engineSeconds / (1 << 20);
  state.counters["copy_MiB_per_s"] = bytes / copySeconds / (1 << 20);
  // Above 1 the engine was slower than the copy: 4 s against 2 s gives 2.0.
  state.counters["engine_over_copy_time"] = engineSeconds / copySeconds;
  state.counters["cpu_s_per_GiB"] = cpu / gib;
  state.counters["peak_rss_MiB"] = PeakRssMiB();
  // The sum must be exactly 1,073,741,824 bytes; a missing piece or an extra file on the drive
  // marks the run as failed.
  if (bytes != kPieces * kPieceBytes) state.SkipWithError("the day was not backed up whole");

  recorder.Stop();
  platform::SetDebugOutputCapture({});
  platform::SetProgramFolderForTests("");
  platform::SetKeyFileForTests("");
  fs::remove_all(root);
}

// 1: the system's waits (100 ms polls, 1 s pause after each piece);
// 0: polls and pauses shrunk, to show the data path alone.
BENCHMARK(BM_EngineBacksUpOneLargeDay)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
