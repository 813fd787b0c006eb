// The server dialog: the connection data of one recorder, in add mode (empty
// fields, stays open for the next server) or modify mode (the selected
// server's record; the server is replaced by one built from the edits).
#pragma once

#include <string>

#include "config_ui/dialog_template.h"
#include "persistence/records.h"

class QComboBox;
class QLineEdit;

namespace config_ui {

class CConfigDlg;
class EngineAccess;

enum ServerDlgControl {
  IDC_SERVER_NAME = 5058,
  IDC_SERVER_ADDRESS = 5066,
  IDC_SERVER_PORT = 5067,
  IDC_SERVER_USER = 5068,
  IDC_SERVER_PASSWORD = 5069,
  IDC_SERVER_DEVICE_TYPE = 5070,
  IDC_SERVER_USE_DNS = 5071,
  IDC_SERVER_DNS_ADDRESS = 5072,
  IDC_SERVER_DNS_PORT = 5073,
  IDC_BUTTON_ADD_MODIFY = 5082,
  IDC_SERVER_CANCEL = 5086,
};

class CServerDlg : public SkinnedDialog {
 public:
  enum class Mode { Add, Modify };

  // In modify mode, info is the server to copy; owner is the main window
  // whose tree follows the changes.
  CServerDlg(Mode mode, const persistence::ServerInfo* info, EngineAccess& engine,
             CConfigDlg& owner, QWidget* parent = nullptr);

  void OnAddModify();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FillFromRecord();
  void BuildRecord();
  void ClearFields();

  Mode mode_;
  EngineAccess& engine_;
  CConfigDlg& owner_;
  persistence::ServerInfo record_{};
  std::string oldName_;
  QLineEdit* name_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QComboBox* deviceType_ = nullptr;
  QComboBox* useDns_ = nullptr;
  QLineEdit* dnsAddress_ = nullptr;
  QLineEdit* dnsPort_ = nullptr;
};

}  // namespace config_ui
