// What the engine benchmarks set up alike: a program folder of their own in
// a temporary folder, with drive D, the device library and one recorder
// "Bench" whose plan backs every hour up; one pass of the engine over it;
// the process's CPU time and peak memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "engine/backup_manager.h"
#include "engine/engine_timing.h"
#include "persistence/records.h"
#include "platform/window_messages.h"

namespace bench {

// The manager's owner: a window that only queues, and the resources.
class BenchOwner : public engine::ManagerOwner {
 public:
  explicit BenchOwner(std::string resources) : resources_(std::move(resources)) {}
  platform::HWND ConfigWindowHandle() const override { return sink_.Handle(); }
  std::string ResourceFolder() const override { return resources_; }

 private:
  platform::QueueSink sink_;
  std::string resources_;
};

class BenchProgramFolder {
 public:
  // Below the temporary folder, named after prefix and the process.
  explicit BenchProgramFolder(const std::string& prefix);
  // Puts the overrides back and removes the whole folder.
  ~BenchProgramFolder();
  BenchProgramFolder(const BenchProgramFolder&) = delete;
  BenchProgramFolder& operator=(const BenchProgramFolder&) = delete;

  // Drive D enabled, the server "Bench" at 127.0.0.1:port and its plan,
  // every cell All.
  void AddRecorder(std::uint16_t port, persistence::DeviceType deviceType,
                   const char* user = "admin", const char* password = "admin") const;

  const std::filesystem::path& Root() const { return root_; }
  const std::filesystem::path& Drive() const { return drive_; }
  // The language folder's resources, in the engine's Windows form.
  const std::string& Resources() const { return resources_; }
  // The configuration database, as SQLite opens it.
  std::string DatabasePath() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path drive_;
  std::string resources_;
};

struct EnginePass {
  double seconds = 0;
  double cpuSeconds = 0;
  double otherCpuSeconds = 0;  // what otherCpu told over the same span
};
// The engine backs "Bench" up once, from StartBackup until its worker ends;
// otherCpu, when given, reads another process's CPU time (the recorder's).
EnginePass BackUpOnce(const std::string& resources, const engine::EngineTiming& timing = {},
                      const std::function<double()>& otherCpu = {});

// User and system time of the process so far.
double CpuSeconds();
double PeakRssMiB();
double Since(std::chrono::steady_clock::time_point start);

}  // namespace bench
