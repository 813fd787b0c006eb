// The heart of the engine: binds the device library, owns the servers and
// the storage manager, runs the one-second tick and offers the
// configuration window its commands, addressed by server name.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/backup_plan.h"
#include "engine/engine_environment.h"
#include "engine/engine_timing.h"
#include "engine/param_watch.h"
#include "persistence/records.h"
#include "platform/library.h"
#include "platform/local_time.h"
#include "platform/sync.h"
#include "platform/win_types.h"
#include "storage/param_store.h"
#include "storage/storage_manager.h"

namespace engine {

class BackupServer;
struct LinkwellFunctions;

using persistence::ServerInfo;
using platform::HWND;
using platform::LPARAM;
using platform::UINT;
using platform::WPARAM;

// What the manager needs from the object that owns it (the engine object;
// tests use a queue sink).
class ManagerOwner {
 public:
  virtual ~ManagerOwner() = default;
  // The configuration window, 0 when there is none.
  virtual HWND ConfigWindowHandle() const = 0;
  // The language folder with "\Backup\" appended (it ends in a backslash);
  // the configuration database lives in its "BackupPara\".
  virtual std::string ResourceFolder() const = 0;
};

constexpr int kServerSlots = 16;

class BackupManager {
 public:
  // environment: the clock, log and status board the manager hands to its
  // servers and their workers.
  explicit BackupManager(
      const EngineTiming& timing = EngineTiming{},
      storage::StorageEnvironment storageEnvironment = storage::StorageEnvironment::System(),
      EngineEnvironment environment = EngineEnvironment::System());
  virtual ~BackupManager();
  BackupManager(const BackupManager&) = delete;
  BackupManager& operator=(const BackupManager&) = delete;

  // The one manager of the process, null when there is none.
  static BackupManager* Instance();

  // 0 only when the device library cannot be bound.
  int Init(ManagerOwner* owner);
  // Registers the device library's connection messages against the window.
  void RegisterDeviceMessages();
  int DeInit() EXCLUDES(listLock_);
  // For every WM_LINKWELL_NOTIFY of the configuration window.
  int OnDeviceMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Server commands. A name no server has: 0, false or null, nothing done.
  void AddServer(const persistence::ServerInfo* record) EXCLUDES(listLock_);
  bool ServerExists(const char* name) const;
  BackupServer* FindServer(const char* name) const;
  // The server whose state messages carry this serial; null once it is
  // gone. For the user-interface thread, which alone changes the list.
  BackupServer* FindServerBySerial(WPARAM serial) const;
  ServerInfo* GetServerInfo(const char* name) const;
  int Connect(const char* name);
  int StartBackup(const char* name, int flag);
  void StopBackup(const char* name);
  int SetPlan(const char* name, const BackupPlan& plan);
  int GetPlan(const char* name, BackupPlan* plan) const;
  int SavePlan(const char* name);
  void SetBackupRange(const char* name, int endWay, CalendarTime start, CalendarTime end);
  int DeleteServer(const char* name) EXCLUDES(listLock_);
  bool HasBackupRight(const char* name) const;
  bool IsResumeDue(const char* name);

  // The servers in list order. Only the user-interface thread changes the
  // list, so it may use this without the lock.
  std::vector<BackupServer*> Servers() const;

  storage::StorageManager& Storage() { return *storage_; }
  std::string DatabasePath() const { return databasePath_; }
  // Rewrites devsvrtable from the current servers.
  int SaveServerList();
  // Stores "DiskFull" and "AutoReconInterval" and applies them.
  void SetSystemParams(const char* diskFull, const char* reconnectInterval);
  int ReconnectChoice() const { return reconnectChoice_; }

  // The timer callback; also called directly by tests.
  void Tick();
  // Both tick passes, as the tick runs them.
  void ReconnectPass();
  void MonitorPass();
  // The first tick after servers were added: logs in those never tried and
  // starts what is due on every new one that is logged in, leaving the
  // passes' counters alone.
  void FirstPass();

  // Posting to the configuration window (nothing when there is none).
  HWND WindowHandle() const;
  void Post(UINT message, WPARAM wParam, LPARAM lParam) const;

  // Null while the device library is not bound.
  const LinkwellFunctions* Linkwell() const { return bound_ ? linkwell_.get() : nullptr; }
  bool TimerRunning() const { return timerId_ != 0; }
  const EngineTiming& Timing() const { return timing_; }

  // Device library callbacks, reached through Instance().
  void OnConnectionState(long deviceId, int state);
  void OnBackupRight(long deviceId, int right) EXCLUDES(listLock_);

 private:
  bool LoadLinkwellDll();
  void FreeLinkwellDll();
  int GetDevSvrIndex();
  void FreeSlot(int slot);
  void LoadSystemParams();
  // On the tick: parameters another program stored meanwhile.
  void TakeUpStoredParams();

  // Changed only on the user-interface thread, holding lock_ and listLock_;
  // read there without a lock, by the tick under lock_ and by the right
  // callback under listLock_. Reading freely on one thread is more than
  // GUARDED_BY can say, so this rule stays a comment.
  // First: the storage and the servers log through it.
  EngineEnvironment environment_;
  std::vector<BackupServer*> servers_;
  mutable platform::CriticalSection lock_;
  // Taken, after lock_, by every change of the list, and alone by the device
  // library's right callback.
  platform::Mutex listLock_ ACQUIRED_AFTER(lock_);
  bool slots_[kServerSlots] = {};
  std::unique_ptr<LinkwellFunctions> linkwell_;
  bool bound_ = false;
  bool onvifType_ = false;  // the library took type 5
  std::unique_ptr<storage::StorageManager> storage_;
  std::unique_ptr<storage::ParamStore> params_;
  std::atomic<int> reconnectChoice_{0};
  int reconnectTicks_ = 0;
  int monitorTicks_ = 0;
  ParamWatch paramWatch_;  // the tick's
  std::atomic<bool> firstPassDue_{false};
  std::atomic<bool> stopping_{false};
  ManagerOwner* owner_ = nullptr;
  UINT timerId_ = 0;
  platform::HMODULE module_ = nullptr;
  std::string databasePath_;
  EngineTiming timing_;
};

}  // namespace engine
