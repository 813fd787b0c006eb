// The words a backup worker shares with the threads that start and stop it:
// its state, the state its pass ends with, and the run flag. Each is one
// atomic word written by one side and polled by the other.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "engine/engine_messages.h"

namespace engine {

class WorkerFlags {
 public:
  // report runs after every state set.
  explicit WorkerFlags(std::function<void()> report) : report_(std::move(report)) {}

  // Stores the state and reports it.
  void SetState(int state) {
    state_ = state;
    if (report_) report_();
  }
  // THREAD_RUN, set by the start just before WM_BACKUP_START; not reported.
  void MarkRunning() { state_ = THREAD_RUN; }
  int State() const { return state_; }

  void SetRunFlag(bool on) { runFlag_ = on; }
  bool RunFlag() const { return runFlag_; }
  void SetExitReason(int reason) { exitReason_ = reason; }
  int ExitReason() const { return exitReason_; }

 private:
  const std::function<void()> report_;
  std::atomic<int> state_{THREAD_NORMAL_EXIT};
  std::atomic<int> exitReason_{THREAD_NORMAL_EXIT};
  std::atomic<bool> runFlag_{false};
};

}  // namespace engine
