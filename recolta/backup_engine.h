// The implementation of CStowage: owns the configuration window and the
// backup manager, and brings them up and down in a fixed order.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>

#include "config_ui/engine_access.h"
#include "engine/backup_manager.h"
#include "platform/win_types.h"
#include "recolta/stowage.h"

namespace config_ui {
class CConfigDlg;
}

namespace recolta {

using engine::BackupManager;
using engine::ManagerOwner;

static_assert(std::is_same_v<RecoltaWindow, platform::HWND>);
static_assert(sizeof(HostDeviceRecord) == sizeof(persistence::ServerInfo));

class BackupEngine final : public CStowage, public ManagerOwner, public config_ui::EngineAccess {
 public:
  // Declared first so that it takes the slot after the two interface
  // operations.
  ~BackupEngine() override;
  BackupEngine();
  BackupEngine(const BackupEngine&) = delete;
  BackupEngine& operator=(const BackupEngine&) = delete;

  int ShowConfigWindow(int unused1, int unused2) override;
  int AddDevices(const HostDeviceRecord* records, int count) override;

  // Start-up sequence; false when no language folder exists.
  bool StartUp(platform::HWND parent);
  // Shut-down sequence: window first (its query worker stopped), then the
  // manager's DeInit.
  void ShutDown();

  // ManagerOwner. Safe from any thread: the tick and the device library ask
  // while the window is brought up and down.
  platform::HWND ConfigWindowHandle() const override;
  std::string ResourceFolder() const override;

  // config_ui::EngineAccess
  BackupManager& Manager() override { return *manager_; }
  int AddHostDevices(const persistence::ServerInfo* records, int count) override;
  void ConfigWindowClosed() override;

  config_ui::CConfigDlg* ConfigWindow() { return dialog_.get(); }
  platform::HWND ParentWindow() const { return parent_; }

  // The module-wide instance, null when there is none.
  static BackupEngine* Instance();

 private:
  platform::HWND parent_ = 0;
  std::unique_ptr<config_ui::CConfigDlg> dialog_;
  std::unique_ptr<BackupManager> manager_;
  // The window's handle while the window exists, 0 otherwise.
  std::atomic<platform::HWND> windowHandle_{0};
};

}  // namespace recolta
