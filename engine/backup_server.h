// One recorder at run time: its description, plan and resume point, its
// registration and login with the device library, and its backup worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/backup_plan.h"
#include "engine/engine_environment.h"
#include "engine/engine_timing.h"
#include "engine/login_backoff.h"
#include "engine/worker_context.h"
#include "persistence/records.h"
#include "platform/local_time.h"
#include "platform/sync.h"
#include "platform/win_types.h"

namespace engine {

class BackupManager;
class CCfgBackupThread;

using persistence::ServerInfo;
using platform::WORD;

class BackupServer : public PassServer {
 public:
  // Copies the record, loads plan and progress, works out its dates and
  // registers the device. Does not log in. environment outlives the server.
  BackupServer(BackupManager* manager, const ServerInfo* record,
               const EngineEnvironment& environment);
  // Ends a running download and the worker thread. Does not log out.
  ~BackupServer() override;
  BackupServer(const BackupServer&) = delete;
  BackupServer& operator=(const BackupServer&) = delete;

  // Channel count; 0 = failed.
  WORD Back_ConnectServer();
  // Whether a login was ever tried.
  bool LoginTried() const { return loginTried_; }
  // True once, for the tick's first pass over a new server.
  bool TakeFirstPass() { return firstPassDue_.exchange(false); }
  void Back_DisConnectServer();

  // 1 when a pass was started or is running.
  int StartBackup() EXCLUDES(controlLock_);
  // A start decided by the tick: stopsSeen is StopCount() read before the
  // decision, and a stop issued since then wins.
  int StartBackupFromTick(std::uint64_t stopsSeen) EXCLUDES(controlLock_);
  std::uint64_t StopCount() const { return stopCount_; }
  void StopBackup(bool clearAuto) EXCLUDES(controlLock_);
  // A pending restart after a reconnect is dropped (the user stopped).
  void CancelRestart() { restartAfterReconnect_ = false; }

  // Run by the tick's monitor pass.
  void Monitor();
  void CheckWorker();

  // Startup resume test; logs "startup breakpoint backup" when true.
  bool IsResumeDue();
  // Writes the resume point, only while the automatic backup is on.
  void RecordProgress(int channel, bool done) override;
  // After a pass that ended normally.
  void AdvanceBackupDay() override;
  void MoveBackTo(CalendarTime day, int channel) override;
  int DueDays() const;
  // New dates after a plan change; stops the backup, keeping it automatic.
  void SetBackupRange(int endWay, CalendarTime start, CalendarTime end) EXCLUDES(controlLock_);

  // Posts WM_SERVER_BACKUP_STATE unless the server is being destroyed.
  void PostBackupState(bool running);
  // Posts the three login-state messages.
  void PostLoginState(bool loggedIn);
  // The worker's state was set: report it (not running) while logged in.
  void ReportWorkerState() override;
  int PiecesAtOnce() const override;
  bool LimitPiecesAtOnce(int playing) override;

  const char* Name() const { return info_.szName; }
  // Never reused within the process; its state messages carry it.
  platform::WPARAM Serial() const { return serial_; }
  ServerInfo* Info() { return &info_; }
  const ServerInfo* Info() const { return &info_; }
  int ChannelCount() const override { return info_.wChannelCount; }
  // The name of a channel of the record; "" past the last.
  std::string ChannelName(int channel) const override;
  int DeviceType() const { return info_.wDeviceType; }
  long DeviceId() const { return deviceId_; }
  bool LoggedIn() const override { return loggedIn_ != 0; }
  void SetLoggedIn(bool loggedIn) { loggedIn_ = loggedIn ? 1 : 0; }
  bool BackupRight() const { return backupRight_ != 0; }
  // The right callback: set the flag and end the login's wait.
  void OnBackupRight(int right);
  // How the last login ended, and the reconnect pass's back-off after
  // refusals (the tick's alone).
  LoginOutcome LastLogin() const { return lastLogin_; }
  LoginBackoff& Backoff() { return backoff_; }
  bool AutoBackup() const { return autoBackup_; }
  bool RestartAfterReconnect() const { return restartAfterReconnect_; }
  void SetRestartAfterReconnect(bool on) { restartAfterReconnect_ = on; }
  WORD Slot() const { return slot_; }
  void SetSlot(WORD slot) { slot_ = slot; }

  void GetPlan(BackupPlan* plan) const;
  void SetPlan(const BackupPlan& plan);
  BackupProgress Progress() const override;
  CalendarTime BackupDay() const override { return backupDay_; }

  // Segments of one record file for the current pass day.
  void SelectSegments(int channel, int fileType, const SYSTEMTIME& fileStart,
                      const SYSTEMTIME& fileEnd, std::vector<Segment>* out) const override;

  CCfgBackupThread* Worker() const { return worker_.load(); }

  // The device library's data callback hands the blocks of a playback here.
  void OnData(long handle, const void* data, std::size_t size);

 private:
  // A start decided by the tick carries the stop count it saw; a stop that
  // came in between wins.
  int StartBackupChecked(bool fromTick, std::uint64_t stopsSeen) EXCLUDES(controlLock_);
  // Logs out so that the reconnect pass logs in again and restarts the plan.
  void LogoutForRestart(std::uint64_t stopsSeen) EXCLUDES(controlLock_);
  void EndWorker();
  // After a login: success once a PC recorder answered on the right, or
  // why the login is not complete.
  void ReportLoginSuccess();
  // What the worker reaches: the device functions, the storage, this
  // server's identity.
  WorkerContext MakeWorkerContext() const;

  const platform::WPARAM serial_;
  ServerInfo info_;
  std::atomic<CalendarTime> backupDay_{0};
  std::atomic<CalendarTime> endDate_{0};
  std::atomic<int> endWay_{-1};
  std::atomic<bool> forcedLogout_{false};
  std::atomic<bool> autoBackup_{false};
  std::atomic<bool> restartAfterReconnect_{false};
  long deviceId_ = -1;
  std::atomic<int> loggedIn_{0};
  // The record's setting, and what the recorder allowed in this login; a
  // new login tries the setting again.
  const int piecesSetting_;
  std::atomic<int> loginPieces_{persistence::kMaxPiecesAtOnce};
  std::atomic<bool> loginTried_{false};
  std::atomic<bool> firstPassDue_{true};
  // Why the last login failed, as logged: the next failure for the same
  // reason is not logged again.
  platform::Mutex loginReportLock_;
  std::string loggedReason_ GUARDED_BY(loginReportLock_);
  std::atomic<int> backupRight_{1};
  std::atomic<LoginOutcome> lastLogin_{LoginOutcome::kOtherFailure};
  LoginBackoff backoff_;
  std::atomic<bool> destroying_{false};
  BackupManager* manager_;
  const EngineEnvironment& environment_;
  WORD slot_ = 0;
  mutable platform::Mutex progressLock_;
  BackupProgress progress_ GUARDED_BY(progressLock_);
  std::atomic<CCfgBackupThread*> worker_{nullptr};
  mutable platform::Mutex planLock_;
  BackupPlan plan_ GUARDED_BY(planLock_);
  std::unique_ptr<platform::Event> rightEvent_;  // PCDVR_DEVICE only
  // Start/stop guard: held only while flags flip, never across a wait.
  platform::Mutex controlLock_;
  std::atomic<std::uint64_t> stopCount_{0};
  ServerTiming timing_;
};

}  // namespace engine
