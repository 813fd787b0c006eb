// The system setup dialog: drive letters that may receive backups, the
// disk-full policy and the reconnect interval. Save writes at once and
// leaves the dialog open.
#pragma once

#include <array>

#include "config_ui/dialog_template.h"

class QCheckBox;
class QComboBox;

namespace engine {
class BackupManager;
}

namespace config_ui {

constexpr int IDC_DRIVE_C = 5090;  // 5090 + i is drive letter 'C' + i
constexpr int kDriveBoxes = 24;
enum SystemSetupControl {
  IDC_DISK_FULL = 5050,
  IDC_RECONNECT_INTERVAL = 5052,
  IDC_SETUP_SAVE = 5083,
  IDC_SETUP_CANCEL = 5086,
};

class CSystemSetupDlg : public SkinnedDialog {
 public:
  explicit CSystemSetupDlg(engine::BackupManager& manager, QWidget* parent = nullptr);

  void OnSave();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  engine::BackupManager& manager_;
  std::array<QCheckBox*, kDriveBoxes> drives_{};
  QComboBox* diskFull_ = nullptr;
  QComboBox* reconnect_ = nullptr;
};

}  // namespace config_ui
