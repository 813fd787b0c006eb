/*
 * Moves a server's connection data between the edit fields and a fixed-size record, then hands
 * that record to the engine. In modify mode the constructor copies the given record and
 * FillFromRecord shows it; in add mode the fields start empty. OnAddModify reads the fields back
 * through BuildRecord, and there the modes part: add keeps the dialog open for another server,
 * while modify replaces the old server and closes. Either way the owner's tree is refreshed after
 * the engine has changed.
 */
#include "config_ui/server_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <cstring>

#include "config_ui/config_dlg.h"
#include "config_ui/engine_access.h"
#include "config_ui/server_fields.h"
#include "engine/backup_manager.h"
#include "program_folder/language_folder.h"
#include "ui_common/control_ids.h"
#include "ui_common/skin_button.h"
#include "ui_common/window_placement.h"
#include "ui_common/window_text.h"

namespace config_ui {

namespace {

constexpr const char* kSection = "DlgAddModifyServer";

// A field that is full has no room for a terminator, so the length is bounded by the field's size.
QString FieldText(const char* field, std::size_t size) {
  return ui_common::FromEngineText(std::string_view(field, strnlen(field, size)));
}

std::string EditText(const QLineEdit* edit) {
  return ui_common::ToEngineText(edit->text());
}

QString Text(const char* key) {
  return ui_common::ResourceText(
      program_folder::ReadIniText(kSection, key, program_folder::Resources().textResPath));
}

// Shown for the rest of the steps.
class WaitCursor {
 public:
  // Qt keeps override cursors on a stack, so each one set needs one restore. The destructor
  // provides it on every return path.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

CServerDlg::CServerDlg(Mode mode, const persistence::ServerInfo* info, EngineAccess& engine,
                       CConfigDlg& owner, QWidget* parent)
    : SkinnedDialog(parent), mode_(mode), engine_(engine), owner_(owner) {
  // The record is copied because info may point into the engine's own list, whose entry is removed
  // during a modify. The old name is kept apart, since BuildRecord overwrites the one in the
  // record.
  if (mode_ == Mode::Modify && info != nullptr) {
    record_ = *info;
    oldName_.assign(record_.szName, strnlen(record_.szName, sizeof record_.szName));
  }
  setWindowTitle(QStringLiteral("Add Server Info"));
  DialogTemplate t(this, 10, 287, 133);
  struct Field {
    int id, captionId, x, y;
    const char* key;
  };
  static constexpr Field kFields[] = {
      {IDC_SERVER_NAME, 5061, 74, 13, "IDC_STATIC_SERVER_NAME"},
      {IDC_SERVER_ADDRESS, 5074, 74, 33, "IDC_STATIC_IP_ADDRESS"},
      {IDC_SERVER_PORT, 5075, 74, 53, "IDC_STATIC_CONNECT_PORT"},
      {IDC_SERVER_USER, 5076, 74, 73, "IDC_STATIC_LOGIN_USER"},
      {IDC_SERVER_PASSWORD, 5077, 74, 93, "IDC_STATIC_LOGIN_PASS"},
      {IDC_SERVER_DEVICE_TYPE, 5078, 213, 13, "IDC_STATIC_DEVICE_TYPE"},
      {IDC_SERVER_USE_DNS, 5079, 213, 33, "IDC_STATIC_USE_DNS_GET_IP"},
      {IDC_SERVER_DNS_ADDRESS, 5080, 213, 53, "IDC_STATIC_DNS_IP"},
      {IDC_SERVER_DNS_PORT, 5081, 213, 73, "IDC_STATIC_DNS_PORT"},
  };
  for (const Field& f : kFields) {
    // The x position tells the column: captions start at 5 for fields at 74 and at 143 for fields
    // at 213. They sit 2 units lower than the fields to line up with the text.
    QLabel* caption = t.Static(f.captionId, f.x == 74 ? 5 : 143, f.y + 2, 64, 8, QString(),
                               Qt::AlignRight | Qt::AlignVCenter);
    ui_common::SetTextFromIni(caption, kSection, f.key, program_folder::Resources().textResPath);
  }
  name_ = t.Edit(IDC_SERVER_NAME, 74, 13, 66, 12);
  address_ = t.Edit(IDC_SERVER_ADDRESS, 74, 33, 66, 12);
  port_ = t.Edit(IDC_SERVER_PORT, 74, 53, 66, 12);
  user_ = t.Edit(IDC_SERVER_USER, 74, 73, 66, 12);
  password_ = t.Edit(IDC_SERVER_PASSWORD, 74, 93, 66, 12);
  password_->setEchoMode(QLineEdit::Password);
  deviceType_ = t.DropList(IDC_SERVER_DEVICE_TYPE, 213, 13, 66, 72);
  useDns_ = t.DropList(IDC_SERVER_USE_DNS, 213, 33, 66, 72);
  dnsAddress_ = t.Edit(IDC_SERVER_DNS_ADDRESS, 213, 53, 66, 12);
  dnsPort_ = t.Edit(IDC_SERVER_DNS_PORT, 213, 73, 66, 12);
  auto* addModify = t.Button(IDC_BUTTON_ADD_MODIFY, 229, 93, 50, 14, QString());
  auto* cancel = t.Button(IDC_SERVER_CANCEL, 229, 110, 50, 14, QString());

  useDns_->addItem(Text("cmbUseDNSGetIP_1"));
  useDns_->addItem(Text("cmbUseDNSGetIP_2"));
  useDns_->setCurrentIndex(0);
  for (int i = 1; i <= kDeviceTypeItems; ++i) {
    // Resource keys count from 1 and list entries from 0, so entry 0 shows cmbDeviceType_1. The
    // temporary key string lives until the call ends.
    deviceType_->addItem(Text(("cmbDeviceType_" + std::to_string(i)).c_str()));
  }
  deviceType_->setCurrentIndex(0);

  ui_common::SetWindowText(addModify,
                           Text(mode_ == Mode::Add ? "ID_BUTTON_ADD" : "ID_BUTTON_MODIFY"));
  ui_common::SetWindowText(cancel, Text("ID_BUTTON_CANCEL"));
  setWindowTitle(Text(mode_ == Mode::Add ? "WINDOW_TEXT_1" : "WINDOW_TEXT_2"));
  const std::string& pos = program_folder::Resources().controlPosPath;
  for (const Field& f : kFields) {
    const ui_common::ControlKey caption[] = {{f.captionId, f.key}};
    ui_common::PlaceListedControlsFromIni(this, caption, kSection, pos);
  }
  static constexpr ui_common::ControlKey kLists[] = {
      {IDC_SERVER_DEVICE_TYPE, "cmbDeviceType"},
      {IDC_SERVER_USE_DNS, "cmbUseDNSGetIP"},
  };
  ui_common::PlaceListedControlsFromIni(this, kLists, kSection, pos);
  SetBackgroundColor(program_folder::ReadIniColorOrGrey(kSection, "BackgroundColor", pos));
  const program_folder::COLORREF face =
      program_folder::ReadIniColorOrGrey(kSection, "ButtonBKColor", pos);
  addModify->SetFaceColor(face);
  cancel->SetFaceColor(face);

  // Must come after both lists are filled, because an index set on an empty list selects nothing.
  if (mode_ == Mode::Modify) FillFromRecord();

  connect(addModify, &QPushButton::clicked, this, &CServerDlg::OnAddModify);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CServerDlg::FillFromRecord() {
  name_->setText(FieldText(record_.szName, sizeof record_.szName));
  address_->setText(FieldText(record_.szAddress, sizeof record_.szAddress));
  user_->setText(FieldText(record_.szUser, sizeof record_.szUser));
  password_->setText(FieldText(record_.szPassword, sizeof record_.szPassword));
  dnsAddress_->setText(FieldText(record_.szDnsAddress, sizeof record_.szDnsAddress));
  port_->setText(QString::number(record_.wPort));
  dnsPort_->setText(QString::number(record_.wDnsPort));
  deviceType_->setCurrentIndex(ItemForDeviceType(record_.wDeviceType));
  // A stored value other than 0 or 1 selects nothing, and BuildRecord writes 0 if the user leaves
  // it so.
  useDns_->setCurrentIndex(record_.wUseDns < 2 ? record_.wUseDns : -1);
}

// Overwrites only the fields shown in the dialog. In modify mode the rest of the record, such as
// the channel names, keeps the values copied from the original server.
void CServerDlg::BuildRecord() {
  CopyToField(record_.szName, sizeof record_.szName, EditText(name_));
  CopyToField(record_.szAddress, sizeof record_.szAddress, EditText(address_));
  CopyToField(record_.szUser, sizeof record_.szUser, EditText(user_));
  CopyToField(record_.szPassword, sizeof record_.szPassword, EditText(password_));
  CopyToField(record_.szDnsAddress, sizeof record_.szDnsAddress, EditText(dnsAddress_));
  record_.wPort = ParsePortText(EditText(port_));
  record_.wDnsPort = ParsePortText(EditText(dnsPort_));
  record_.wDeviceType = DeviceTypeForItem(deviceType_->currentIndex());
  record_.wUseDns =
      static_cast<std::uint16_t>(useDns_->currentIndex() < 0 ? 0 : useDns_->currentIndex());
}

// Brings the controls back to the state in which add mode opens: empty edits and the first entry
// in both lists.
void CServerDlg::ClearFields() {
  for (QLineEdit* edit : {name_, address_, port_, user_, password_, dnsAddress_, dnsPort_}) {
    edit->clear();
  }
  deviceType_->setCurrentIndex(0);
  useDns_->setCurrentIndex(0);
}

void CServerDlg::OnAddModify() {
  BuildRecord();
  // An empty name ends the step quietly, with the fields left as typed.
  if (record_.szName[0] == '\0') return;
  WaitCursor wait;
  engine::BackupManager& manager = engine_.Manager();
  // Taken from the record and not from the edit, so lookups use the name exactly as the engine
  // receives it. The copy also outlives the reset of the record below.
  const std::string name(record_.szName);
  if (mode_ == Mode::Add) {
    // A duplicate is refused before anything changes, and the fields stay filled so the user can
    // correct the name.
    if (manager.ServerExists(name.c_str())) return;
    engine_.AddHostDevices(&record_, 1);
    // Connect finds the server by name, so it must follow AddHostDevices.
    manager.Connect(name.c_str());
    owner_.RefreshServerTree();
    ClearFields();
    // The next server starts from an empty record again.
    record_ = persistence::ServerInfo{};
    return;
  }
  // The server's own name naturally exists already and must pass; only the name of another server
  // is refused. With servers a and b, editing a may keep a, but not take b. The check comes before
  // the removal, so a refusal leaves the old server in place.
  if (name != oldName_ && manager.ServerExists(name.c_str())) return;
  // The old entry has to go first, because an unchanged name would otherwise still be taken when
  // the edited record is added. Its backup plan is not carried over: the replacement starts with
  // an empty one.
  owner_.RemoveServer(oldName_);
  engine_.AddHostDevices(&record_, 1);
  manager.Connect(name.c_str());
  owner_.RefreshServerTree();
  accept();
}

void CServerDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape close the dialog without adding or changing anything.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  SkinnedDialog::keyPressEvent(event);
}

}  // namespace config_ui
