// The backup worker of one server: a message thread on which every
// WM_BACKUP_START runs one backup pass over the channels of BackupDay.
//
// A piece is downloaded under a temporary name in its directory and renamed
// to its backup name only when the recorder reported it complete and every
// block was written; any other end removes it, so a later pass downloads the
// piece again.
#pragma once

#include <atomic>
#include <cstddef>
#include <set>
#include <string>

#include "engine/backup_plan.h"
#include "engine/engine_timing.h"
#include "platform/files.h"
#include "platform/message_thread.h"
#include "platform/sync.h"
#include "platform/win_types.h"

namespace engine {

class BackupServer;

class CCfgBackupThread {
 public:
  CCfgBackupThread(BackupServer* server, const WorkerTiming& timing);
  // Ends the thread (WM_QUIT) and joins it.
  ~CCfgBackupThread();
  CCfgBackupThread(const CCfgBackupThread&) = delete;
  CCfgBackupThread& operator=(const CCfgBackupThread&) = delete;

  bool Start();
  // Posts WM_BACKUP_START.
  bool PostStart();
  // Posts WM_QUIT; Join waits up to timeoutMs for the thread to end.
  void PostQuit();
  bool Join(platform::DWORD timeoutMs);

  // One backup pass (the handler of WM_BACKUP_START).
  void RunPass();
  // ERROR_NO when the channel is done, else the state to end the pass with.
  int DownloadChannel(int channel, int recordType, const SYSTEMTIME& dayStart,
                      const SYSTEMTIME& dayEnd);

  bool OpenCurBackupFile(const std::string& path);
  bool CloseCurBackupFile();
  // From the device library's data thread.
  void WriteData(const void* data, std::size_t size);

  // Stores the state and reports it to the configuration window.
  void SetState(int state);
  // THREAD_RUN, set by the start just before WM_BACKUP_START; not reported.
  void MarkRunning();
  int State() const { return state_; }
  void SetRunFlag(bool on) { runFlag_ = on; }
  bool RunFlag() const { return runFlag_; }
  void SetExitReason(int reason) { exitReason_ = reason; }
  int ExitReason() const { return exitReason_; }

  // Temporary name a piece is downloaded under ("~<start>-<end>-<type>.partial");
  // the playback program never lists it.
  static std::string PartialFileName(const std::string& backupName);

 private:
  // False when the channel ends with *result; true to go on with the next
  // segment.
  bool DownloadSegment(int channel, const std::string& channelName, int fileIndex,
                       const SYSTEMTIME& fileStart, const Segment& segment,
                       const SYSTEMTIME& dayStart, int* result);
  // Waits for the end of a playback; ERROR_NO on a stop, 100 when complete,
  // a negative percentage, or FILE_DWONLOAD_TIMEOUT.
  int WaitForPlayback(long handle, int* percent);
  // Pieces left by an earlier pass that ended without cleaning up (a crash).
  void RemovePartialLeftovers(const std::string& directory);

  BackupServer* server_;
  WorkerTiming timing_;
  platform::MessageThread thread_;
  std::atomic<int> countdown_{0};
  std::atomic<bool> fileOpen_{false};
  std::atomic<int> state_{2};
  std::atomic<int> exitReason_{2};
  std::atomic<bool> runFlag_{false};
  platform::Mutex fileLock_;
  platform::File curBackupFile_ GUARDED_BY(fileLock_);
  bool writeFailed_ GUARDED_BY(fileLock_) = false;
  std::set<std::string> sweptDirectories_;
};

}  // namespace engine
