/*
 * Builds the setup window, fills it from the drive table and the configuration database, and
 * writes it back on save. The constructor creates the controls, applies texts, positions and
 * colours from the resource files, and loads the stored values last. Saving puts the check marks
 * into the manager's drive table, stores that table through a small database adapter, and hands
 * both list positions to the manager as text. The dialog holds only a reference to the manager,
 * which must outlive it.
 */
#include "config_ui/system_setup_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <string>

#include "config_ui/server_fields.h"
#include "engine/backup_manager.h"
#include "persistence/config_store.h"
#include "persistence/system_params.h"
#include "program_folder/language_folder.h"
#include "storage/param_store.h"
#include "storage/storage_manager.h"
#include "ui_common/control_ids.h"
#include "ui_common/skin_button.h"
#include "ui_common/window_placement.h"
#include "ui_common/window_text.h"

namespace config_ui {

namespace {

constexpr const char* kSection = "DlgSystemSetup";

QString Text(const std::string& key) {
  return ui_common::ResourceText(
      program_folder::ReadIniText(kSection, key, program_folder::Resources().textResPath));
}

// The drive table's parameter rows in the configuration database.
class DatabaseParams : public storage::ParamStore {
 public:
  // Keeps just the path and passes it on with each load or save, so a short-lived local object is
  // enough.
  explicit DatabaseParams(std::string path) : path_(std::move(path)) {}
  int LoadParam(const std::string& key, std::string& value) override {
    return persistence::LoadParam(path_, key, &value);
  }
  int SaveParam(const std::string& key, const std::string& value) override {
    return persistence::SaveParam(path_, key, value);
  }

 private:
  std::string path_;
};

// The stored choice as a list item; the first item when it cannot be read.
int StoredItem(const std::string& databasePath, const char* key, int itemCount) {
  std::string value;
  // Only a result of 1 counts as read; with any other result the value is not parsed.
  if (persistence::LoadParam(databasePath, key, &value) != 1) return 0;
  return ItemForStoredChoice(value, itemCount);
}

}  // namespace

CSystemSetupDlg::CSystemSetupDlg(engine::BackupManager& manager, QWidget* parent)
    : SkinnedDialog(parent), manager_(manager) {
  setWindowTitle(QStringLiteral("System Setup"));
  DialogTemplate t(this, 10, 204, 87);
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  t.Static(5047, 5, 5, 53, 8, QString(), right);
  static constexpr int kColumnX[6] = {61, 83, 107, 131, 155, 179};
  static constexpr int kRowY[4] = {5, 16, 27, 38};
  // Six boxes to a row: i = 8 lands in column 2 of row 1 and carries the letter K.
  for (int i = 0; i < kDriveBoxes; ++i) {
    drives_[i] =
        t.CheckBox(IDC_DRIVE_C + i, kColumnX[i % 6], kRowY[i / 6], 14, 8, QString(QChar('C' + i)));
  }
  t.Static(5049, 5, 52, 53, 8, QString(), right);
  diskFull_ = t.DropList(IDC_DISK_FULL, 67, 53, 64, 118);
  t.Static(5051, 5, 69, 53, 8, QStringLiteral("Reconect Interval"), right);
  reconnect_ = t.DropList(IDC_RECONNECT_INTERVAL, 67, 69, 64, 118);
  auto* save = t.Button(IDC_SETUP_SAVE, 157, 53, 37, 14, QString());
  auto* cancel = t.Button(IDC_SETUP_CANCEL, 157, 69, 37, 14, QString());

  // Texts and colours.
  static constexpr ui_common::ControlKey kTexts[] = {
      {5047, "IDC_STATIC_BACKUP_DISK"},
      {5049, "IDC_STATIC_DISK_FULL"},
      {5051, "IDC_STATIC_AUTO_RECONNECTION_INTERVAL"},
      {IDC_SETUP_SAVE, "ID_BUTTON_SAVE"},
      {IDC_SETUP_CANCEL, "ID_BUTTON_CANCEL"},
  };
  for (const ui_common::ControlKey& k : kTexts) {
    ui_common::SetTextFromIni(ui_common::GetDlgItem(this, k.id), kSection, k.key,
                              program_folder::Resources().textResPath);
  }
  const std::string& pos = program_folder::Resources().controlPosPath;
  // The lists are placed from the resources but take no caption, so they stay out of the text loop
  // above.
  static constexpr ui_common::ControlKey kLists[] = {
      {IDC_DISK_FULL, "cmbDiskFull"},
      {IDC_RECONNECT_INTERVAL, "cmbReconnectInterval"},
  };
  ui_common::PlaceListedControlsFromIni(this, kTexts, kSection, pos);
  ui_common::PlaceListedControlsFromIni(this, kLists, kSection, pos);
  SetBackgroundColor(program_folder::ReadIniColorOrGrey(kSection, "BackgroundColor", pos));
  const program_folder::COLORREF face =
      program_folder::ReadIniColorOrGrey(kSection, "ButtonBKColor", pos);
  save->SetFaceColor(face);
  cancel->SetFaceColor(face);

  // Resource keys count from 1 and list items from 0: "cmbDiskFull_1" becomes item 0.
  for (int i = 1; i <= 2; ++i) diskFull_->addItem(Text("cmbDiskFull_" + std::to_string(i)));
  for (int i = 1; i <= 4; ++i) {
    reconnect_->addItem(Text("cmbReconnectInterval_" + std::to_string(i)));
  }
  diskFull_->setCurrentIndex(0);
  reconnect_->setCurrentIndex(0);
  const std::string db = manager_.DatabasePath();
  // count() is the upper limit for the stored number, so the items must already be in the list;
  // with an empty list each stored value would fall back to 0.
  diskFull_->setCurrentIndex(StoredItem(db, persistence::kDiskFullKey, diskFull_->count()));
  reconnect_->setCurrentIndex(
      StoredItem(db, persistence::kAutoReconIntervalKey, reconnect_->count()));

  storage::StorageManager& drives = manager_.Storage();
  for (int i = 0; i < kDriveBoxes; ++i) {
    // Presence decides only whether the box can be clicked. The mark follows the enabled flag, so
    // an absent drive can still show as checked.
    drives_[i]->setEnabled(drives.IsDrivePresent(i));
    drives_[i]->setChecked(drives.IsDriveEnabled(i));
  }

  connect(save, &QPushButton::clicked, this, &CSystemSetupDlg::OnSave);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CSystemSetupDlg::OnSave() {
  storage::StorageManager& drives = manager_.Storage();
  // Disabled boxes are written as well. The user cannot change their marks, so an absent drive
  // gets back the state it had when the dialog was built.
  for (int i = 0; i < kDriveBoxes; ++i) drives.SetDriveEnabled(i, drives_[i]->isChecked());
  DatabaseParams params(manager_.DatabasePath());
  // Has to follow the loop, because the drive table is what gets stored, not the boxes.
  drives.SaveDiskParams(params);
  // The positions go out as decimal text, the form StoredItem parses. The temporary strings live
  // until the call has returned.
  manager_.SetSystemParams(std::to_string(diskFull_->currentIndex()).c_str(),
                           std::to_string(reconnect_->currentIndex()).c_str());
  ShowTip(this, Text("SAVE_SUCCESS_TIP"));
}

void CSystemSetupDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape close the dialog without saving.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Returning here keeps Enter from QDialog's own handling, which would click a default button.
    accept();
    return;
  }
  SkinnedDialog::keyPressEvent(event);
}

}  // namespace config_ui
