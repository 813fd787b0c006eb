// Test fixture of the engine: a temporary program folder with a drive map,
// a language folder, the real device library and its own protection key;
// the fixture is the manager's owner and its window is a queue sink. The
// debugger output is captured line by line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/backup_manager.h"
#include "engine/backup_progress.h"
#include "engine/engine_timing.h"
#include "persistence/records.h"
#include "platform/sync.h"
#include "platform/window_messages.h"
#include "simulators/recorder_sim/recorder.h"
#include "storage/testing/test_drives.h"

namespace engine::testing {

struct LogLine {
  std::string level;  // "INFO:", "WARING:", "ERROR:", "NOTE:"
  std::string server;
  std::string channel;
  std::string text;
};

// Waits the tests use: the system's values shrunk.
EngineTiming FastTiming();

// That day at the given time of day.
CalendarTime At(CalendarTime day, int hour, int minute, int second = 0);
// "2026-12-8", as the engine's log lines write a day.
std::string DateText(CalendarTime day);
// The log line that ends a pass over that day in that state.
std::string EndLine(const char* state, CalendarTime day);
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path);
// A plan of that one day that backs up every hour and record type.
BackupPlan WholeDayPlan(CalendarTime day);
// A plan of that one day that backs up one hour of the first channels, each
// with its own cell.
BackupPlan HourPlan(CalendarTime day, int hour, const std::vector<int>& cells);
// The record of an ONVIF recorder on loopback (user admin, password secret).
persistence::ServerInfo OnvifRecordOf(const std::string& name, std::uint16_t port);
// The names in a folder; none when it does not exist.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

class EngineTest : public ::testing::Test, public ManagerOwner {
 protected:
  EngineTest();
  ~EngineTest() override;
  // The manager's threads call this owner: they end before it goes away.
  void TearDown() override;

  // ManagerOwner
  platform::HWND ConfigWindowHandle() const override { return sink_.Handle(); }
  std::string ResourceFolder() const override { return resourceFolder_; }

  std::string ProgramFolder() const { return programFolder_; }
  std::string DatabasePath() const;
  // The progress stored for a server; a fresh one when none is.
  BackupProgress StoredProgress(const std::string& server) const;
  // Drive D of the drive map, enabled for backups; returns its folder.
  std::filesystem::path AddBackupDrive();
  // The configuration database holds just this server, with that plan.
  void SaveServer(const persistence::ServerInfo& info, const BackupPlan& plan);
  // Replaces the device library of the program folder.
  void UseDeviceLibrary(const std::filesystem::path& library);
  void RemoveDeviceLibrary();

  // A recorder on loopback with channels named as given ("" = unnamed), each
  // without record files.
  recorder_sim::Recorder& AddRecorder(const std::string& name, std::uint16_t deviceType,
                                      const std::vector<std::string>& channels, int right = 1);
  // The engine's record of a recorder.
  persistence::ServerInfo RecordOf(const recorder_sim::Recorder& recorder,
                                   const std::string& name) const;

  BackupManager& StartManager(
      const EngineTiming& timing = FastTiming(),
      storage::StorageEnvironment environment = storage::StorageEnvironment::System());
  void StopManager();

  // Delivers the device library's notifications to the manager as the
  // configuration window does, for up to ms; returns the other messages.
  std::vector<platform::MSG> Pump(unsigned ms);
  std::vector<platform::MSG> TakeMessages();
  // Pumps the window's messages until done() holds.
  bool PumpUntil(const std::function<bool()>& done, unsigned timeoutMs);

  // A server of the running manager, and its worker's state (0 without one).
  BackupServer& Server(const char* name);
  int WorkerState(const char* name);

  std::vector<LogLine> Logs();
  void ClearLogs();
  int CountLog(const std::string& level, const std::string& text);
  // Waits until a line with that text is logged (as many times as given).
  bool WaitForLog(const std::string& text, unsigned timeoutMs, int times = 1);
  // Waits until the server has logged that text `times` times.
  bool WaitForServerLog(const std::string& server, const std::string& text, unsigned timeoutMs,
                        int times = 1);
  int CountServerLog(const std::string& server, const std::string& text);
  // Index of the first line with that text at or after from; -1 when none.
  int FindLog(const std::string& text, int from = 0);

  storage::testing::TestDrives drives_;
  platform::QueueSink sink_;
  std::unique_ptr<BackupManager> manager_;
  std::vector<std::unique_ptr<recorder_sim::Recorder>> recorders_;

 private:
  void Capture(const std::string& text);

  std::string programFolder_;
  std::string resourceFolder_;
  platform::Mutex logMutex_;
  platform::ConditionVariable logChanged_;
  std::vector<LogLine> logs_ GUARDED_BY(logMutex_);
  std::string pendingPrefix_ GUARDED_BY(logMutex_);
  std::string pendingText_ GUARDED_BY(logMutex_);
  int pendingParts_ GUARDED_BY(logMutex_) = 0;
};

}  // namespace engine::testing
