// The backup worker of one server: a message thread on which every
// WM_BACKUP_START runs one backup pass (BackupPass) over the channels of
// BackupDay. It reaches its server only through its context and the
// server's side of a pass; the blocks of the device library's data thread
// go to its piece download.
#pragma once

#include <cstddef>

#include "engine/engine_timing.h"
#include "engine/piece_lanes.h"
#include "engine/retry_record.h"
#include "engine/worker_context.h"
#include "engine/worker_flags.h"
#include "platform/message_thread.h"
#include "platform/win_types.h"

namespace engine {

class CCfgBackupThread {
 public:
  // server outlives the worker.
  CCfgBackupThread(WorkerContext context, PassServer& server, const WorkerTiming& timing);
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
  // From the device library's data thread: a block of that playback.
  void WriteData(long handle, const void* data, std::size_t size) {
    lanes_.WriteData(handle, data, size);
  }

  // Stores the state and reports it to the configuration window.
  void SetState(int state) { flags_.SetState(state); }
  // THREAD_RUN, set by the start just before WM_BACKUP_START; not reported.
  void MarkRunning() { flags_.MarkRunning(); }
  int State() const { return flags_.State(); }
  void SetRunFlag(bool on) { flags_.SetRunFlag(on); }
  bool RunFlag() const { return flags_.RunFlag(); }
  void SetExitReason(int reason) { flags_.SetExitReason(reason); }

 private:
  const WorkerContext context_;
  const WorkerTiming timing_;
  PassServer& server_;
  WorkerFlags flags_;
  PieceLanes lanes_;
  // The worker thread's own.
  RetryRecord retries_;
  // The first pass checked the pieces of every day.
  bool everyDayChecked_ = false;
  platform::MessageThread thread_;
};

}  // namespace engine
