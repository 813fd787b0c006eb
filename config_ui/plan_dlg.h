// The backup plan dialog: one server's weekly plan, channel by channel in
// the embedded time grid, with the date range and end way of the whole plan.
// It never writes to the engine; the caller takes ResultPlan after OK.
#pragma once

#include <string>

#include "config_ui/dialog_template.h"
#include "persistence/records.h"

class QComboBox;
class QDateEdit;

namespace config_ui {

class CTimeGridDlg;

enum PlanDlgControl {
  IDC_PLAN_SERVER_NAME = 5058,
  IDC_PLAN_CHANNEL = 5059,
  IDC_PLAN_COPY_TARGET = 5041,
  IDC_BUTTON_COPY = 5063,
  IDC_PLAN_DATE_START = 5055,
  IDC_PLAN_END_WAY = 5042,
  IDC_PLAN_DATE_END = 5056,
  IDC_BUTTON_OK = 756,
  IDC_BUTTON_CANCEL = 757,
  IDC_PLAN_GRID_FRAME = 5064,
};

class CPlanDlg : public SkinnedDialog {
 public:
  // server supplies the channel names (may be null: empty names).
  CPlanDlg(const std::string& serverName, int channelCount, const persistence::BackupPlan& plan,
           const persistence::ServerInfo* server, QWidget* parent = nullptr);

  const persistence::BackupPlan& ResultPlan() const { return plan_; }
  int CurrentChannel() const { return currentChannel_; }
  CTimeGridDlg* Grid() const { return grid_; }

  // The button steps, also reached by keys.
  void OnOk();
  void OnCopy();
  void OnChannelChanged(int index);
  void OnEndWayChanged(int index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Initialise();

  std::string serverName_;
  int channelCount_;
  const persistence::ServerInfo* server_;
  persistence::BackupPlan plan_;
  int currentChannel_ = 0;
  CTimeGridDlg* grid_ = nullptr;
  QComboBox* channels_ = nullptr;
  QComboBox* copyTarget_ = nullptr;
  QComboBox* endWay_ = nullptr;
  QDateEdit* start_ = nullptr;
  QDateEdit* end_ = nullptr;
};

}  // namespace config_ui
