/*
 * Sets up a throwaway installation under the temporary folder and times one engine backup in it. A
 * BenchProgramFolder points process-wide platform settings at its own tree, AddRecorder stores a
 * single device and its plan in the database there, and BackUpOnce runs a manager over that
 * database. The calls must come in that order, and the folder object has to outlive the backup.
 */
#include "bench/engine_bench_setup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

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
#include "platform/sync.h"
#include "platform/window_messages.h"
#include "program_folder/config_database.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

}  // namespace

// The process id keeps parallel runs apart. Within one process, a folder with the same prefix must
// be destroyed before the next is made, because create_symlink throws when the link already
// exists.
BenchProgramFolder::BenchProgramFolder(const std::string& prefix)
    : root_(fs::temp_directory_path() / (prefix + "_" + std::to_string(getpid()))),
      drive_(root_ / "drive-D") {
  const fs::path program = root_ / "program";
  fs::create_directories(program / "English" / "Backup" / "BackupPara");
  fs::create_directories(drive_);
  // The temporary stream closes at the end of the statement, so the drive map is on disk before
  // anything can read it.
  std::ofstream(program / "Drives.ini") << "[Drives]\nD=" << drive_.string() << ",fixed\n";
  fs::create_symlink(fs::path(RECOLTA_PROGRAM_FOLDER) / "libLinkwell.so",
                     program / "libLinkwell.so");
  platform::SetProgramFolderForTests(program.string());
  platform::SetKeyFileForTests((root_ / "key").string());
  platform::SetDebugOutputCapture([](const std::string&) {});
  resources_ = program.string() + "\\English\\Backup\\";
}

BenchProgramFolder::~BenchProgramFolder() {
  platform::SetDebugOutputCapture({});
  platform::SetProgramFolderForTests("");
  platform::SetKeyFileForTests("");
  // Removes the link to the device library, not the library it points to.
  fs::remove_all(root_);
}

std::string BenchProgramFolder::DatabasePath() const {
  return persistence::ToDatabasePath(program_folder::ConfigDatabaseFile(resources_));
}

void BenchProgramFolder::AddRecorder(std::uint16_t port, persistence::DeviceType deviceType,
                                     const char* user, const char* password) const {
  const std::string database = DatabasePath();
  persistence::SaveDriveEnabled(database, 'D', true);
  persistence::ServerInfo info;
  std::memset(&info, 0, sizeof info);
  std::strcpy(info.szName, "Bench");
  std::strcpy(info.szAddress, "127.0.0.1");
  std::snprintf(info.szUser, sizeof info.szUser, "%s", user);
  std::snprintf(info.szPassword, sizeof info.szPassword, "%s", password);
  info.wPort = port;
  info.wDeviceType = deviceType;
  persistence::SaveServerList(database, {&info});
  persistence::BackupPlan plan;
  std::memset(&plan, 0, sizeof plan);
  for (auto& row : plan.rows) std::memset(row.cells, engine::RECORD_ALL, sizeof row.cells);
  // Saved under the same name as the server entry, which is also the name BackUpOnce looks up;
  // change all of them together.
  persistence::SavePlan(database, "Bench", plan);
}

// The owner is declared before the manager so that it is destroyed after it. Init and DeInit stay
// outside the measured span.
EnginePass BackUpOnce(const std::string& resources, const engine::EngineTiming& timing,
                      const std::function<double()>& otherCpu) {
  BenchOwner owner(resources);
  engine::BackupManager manager(timing);
  manager.Init(&owner);
  engine::BackupServer* server = manager.FindServer("Bench");
  EnginePass pass;
  const double cpuBefore = CpuSeconds();
  const double otherBefore = otherCpu ? otherCpu() : 0;
  const auto start = std::chrono::steady_clock::now();
  manager.StartBackup("Bench", 1);
  while (server->Worker()->State() == engine::THREAD_RUN) platform::Sleep(5);
  // The clock stops before the CPU readings, so their cost is not in the time. Polling every 5 ms
  // can add about that much to it.
  pass.seconds = Since(start);
  pass.cpuSeconds = CpuSeconds() - cpuBefore;
  if (otherCpu) pass.otherCpuSeconds = otherCpu() - otherBefore;
  manager.DeInit();
  return pass;
}

// User plus system time of all threads in this process, so a simulator running in-process is
// counted and one in a child process is not.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports this in KiB: 524288 becomes 512 MiB. It is a high-water mark since the process
  // started and does not fall between passes.
  return usage.ru_maxrss / 1024.0;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
