/*
 * Edits a private copy of a server's backup plan: the grid holds the week of one channel at a
 * time, while plan_ holds the rows of all channels. The constructor builds the controls,
 * Initialise fills them, and from then on the slots react to the user. A week moves from the grid
 * into plan_ when the channel changes, when it is copied, and on OK; currentChannel_ names the row
 * the grid stands for. Dates and end way reach plan_ only when OK succeeds.
 */
#include "config_ui/plan_dlg.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <cstring>

#include "config_ui/plan_dates.h"
#include "config_ui/time_grid_dlg.h"
#include "program_folder/language_folder.h"
#include "ui_common/control_ids.h"
#include "ui_common/skin_button.h"
#include "ui_common/window_placement.h"
#include "ui_common/window_text.h"

namespace config_ui {

namespace {

constexpr const char* kSection = "DlgBackupPlanSet";

// Drops the time of day. A zeroed date makes an invalid QDate, so callers test IsDateSet first.
QDate ToQDate(const platform::SYSTEMTIME& t) {
  return QDate(t.wYear, t.wMonth, t.wDay);
}

platform::SYSTEMTIME FromQDate(const QDate& d) {
  platform::SYSTEMTIME t{};
  t.wYear = static_cast<platform::WORD>(d.year());
  t.wMonth = static_cast<platform::WORD>(d.month());
  t.wDay = static_cast<platform::WORD>(d.day());
  // Qt counts Monday as 1 to Sunday as 7, SYSTEMTIME counts Sunday as 0 to Saturday as 6. The
  // remainder turns 7 into 0 and leaves 1 to 6 alone.
  t.wDayOfWeek = static_cast<platform::WORD>(d.dayOfWeek() % 7);
  return t;
}

// The index is not checked here; callers stay below channelCount_. strnlen bounds the read for a
// name that fills its field without a terminator.
QString ChannelName(const persistence::ServerInfo* server, int channel) {
  if (server == nullptr) return QString();
  const char* name = server->szChannelName[channel];
  return ui_common::FromEngineText(
      std::string_view(name, strnlen(name, persistence::kChannelNameSize)));
}

}  // namespace

// The channel count is clamped to 0..kMaxChannels, and the later index checks rely on that: -1
// becomes 0. The plan is copied, so cancelling leaves the caller's plan as it was. The server
// pointer is read only while the constructor runs.
CPlanDlg::CPlanDlg(const std::string& serverName, int channelCount,
                   const persistence::BackupPlan& plan, const persistence::ServerInfo* server,
                   QWidget* parent)
    : SkinnedDialog(parent),
      serverName_(serverName),
      channelCount_(qBound(0, channelCount, persistence::kMaxChannels)),
      server_(server),
      plan_(plan) {
  setWindowTitle(QStringLiteral("Server Setup"));
  DialogTemplate t(this, 10, 365, 204);
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  t.Static(5061, 6, 5, 49, 8, QString(), right);
  auto* name = t.Edit(IDC_PLAN_SERVER_NAME, 60, 5, 64, 14);
  name->setReadOnly(true);
  name->setFrame(false);
  name->setStyleSheet(QStringLiteral("background: transparent"));
  t.Static(5062, 6, 21, 49, 8, QString(), right);
  channels_ = t.DropList(IDC_PLAN_CHANNEL, 60, 21, 64, 87);
  t.Static(5040, 3, 35, 49, 8, QString(), right);
  copyTarget_ = t.DropList(IDC_PLAN_COPY_TARGET, 60, 35, 64, 90);
  auto* copy = t.Button(IDC_BUTTON_COPY, 133, 35, 36, 14, QString());
  t.Static(5049, 175, 5, 42, 8, QString(), right);
  start_ = t.DatePicker(IDC_PLAN_DATE_START, 221, 5, 76, 13);
  t.Static(5050, 175, 20, 42, 8, QString(), right);
  endWay_ = t.DropList(IDC_PLAN_END_WAY, 221, 20, 76, 90);
  end_ = t.DatePicker(IDC_PLAN_DATE_END, 221, 34, 76, 13);
  auto* ok = t.Button(IDC_BUTTON_OK, 320, 4, 36, 14, QString());
  auto* cancel = t.Button(IDC_BUTTON_CANCEL, 320, 23, 36, 14, QString());
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Box);
  t.Place(frame, IDC_PLAN_GRID_FRAME, 10, 52, 346, 141);
  // Created after the dialog's own controls, so that ids the grid shares
  // with them (5041, 5042, 5049, 5050) find the dialog's controls first.
  grid_ = new CTimeGridDlg(this);

  // Runs before the signals are connected, so filling the lists cannot trigger the slots and store
  // a half-loaded grid.
  Initialise();

  connect(channels_, &QComboBox::currentIndexChanged, this, &CPlanDlg::OnChannelChanged);
  connect(endWay_, &QComboBox::currentIndexChanged, this, &CPlanDlg::OnEndWayChanged);
  connect(copy, &QPushButton::clicked, this, &CPlanDlg::OnCopy);
  connect(ok, &QPushButton::clicked, this, &CPlanDlg::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CPlanDlg::Initialise() {
  const std::string& text = program_folder::Resources().textResPath;
  grid_->InitFromResources();
  grid_->show();
  ui_common::SetWindowText(ui_common::GetDlgItem(this, IDC_PLAN_SERVER_NAME),
                           ui_common::FromEngineText(serverName_));
  channels_->clear();
  copyTarget_->clear();
  for (int i = 0; i < channelCount_; ++i) {
    channels_->addItem(ChannelName(server_, i));
    copyTarget_->addItem(ChannelName(server_, i));
  }
  // The entry for all channels comes last, at index channelCount_. OnCopy recognises it by that
  // position, so nothing may be added after it.
  copyTarget_->addItem(
      ui_common::ResourceText(program_folder::ReadIniText(kSection, "cmbCopyToChAll", text)));
  channels_->setCurrentIndex(0);
  copyTarget_->setCurrentIndex(0);
  currentChannel_ = 0;
  grid_->SetWeek(plan_.rows[0]);
  endWay_->addItem(
      ui_common::ResourceText(program_folder::ReadIniText(kSection, "cmbBackupEndWay_1", text)));
  endWay_->addItem(
      ui_common::ResourceText(program_folder::ReadIniText(kSection, "cmbBackupEndWay_2", text)));
  endWay_->setCurrentIndex(0);

  // Yesterday is the latest end day DateRangeAcceptable allows, so a plan without dates opens with
  // a one-day range that passes the check.
  const platform::SYSTEMTIME yesterday = platform::TimeToSystemTime(platform::Now() - 86400);
  start_->setDate(ToQDate(IsDateSet(plan_.startDate) ? plan_.startDate : yesterday));
  end_->setDate(ToQDate(IsDateSet(plan_.endDate) ? plan_.endDate : yesterday));
  // A stored value of 2 or more selects nothing (-1), and OnOk turns that into 0 when it stores
  // the plan.
  endWay_->setCurrentIndex(plan_.endWay < 2 ? static_cast<int>(plan_.endWay) : -1);
  // Called by hand because the signal is not connected yet; without it the end date would not
  // follow the loaded end way.
  OnEndWayChanged(endWay_->currentIndex());

  static constexpr ui_common::ControlKey kTexts[] = {
      {5061, "IDC_STATIC_SERVER_NAME"},       {5062, "IDC_STATIC_CHANNEL_NO"},
      {5040, "IDC_STATIC_COPY_TO_CHANNEL"},   {IDC_BUTTON_COPY, "IDC_BUTTON_COPY"},
      {5049, "IDC_STATIC_BACKUP_DATE_START"}, {5050, "IDC_STATIC_BACKUP_DATE_END"},
      {IDC_BUTTON_OK, "IDC_BUTTON_OK"},       {IDC_BUTTON_CANCEL, "IDC_BUTTON_CANCEL"},
  };
  for (const ui_common::ControlKey& t : kTexts) {
    ui_common::SetTextFromIni(ui_common::GetDlgItem(this, t.id), kSection, t.key, text);
  }
  const std::string& pos = program_folder::Resources().controlPosPath;
  static constexpr ui_common::ControlKey kLists[] = {
      {IDC_PLAN_COPY_TARGET, "cmbCopyToChAll"},
      {IDC_PLAN_END_WAY, "cmbBackupEndWay"},
  };
  ui_common::PlaceListedControlsFromIni(this, kTexts, kSection, pos);
  ui_common::PlaceListedControlsFromIni(this, kLists, kSection, pos);
  SetBackgroundColor(program_folder::ReadIniColorOrGrey(kSection, "BackgroundColor", pos));
  const program_folder::COLORREF face =
      program_folder::ReadIniColorOrGrey(kSection, "ButtonBKColor", pos);
  for (int id : {IDC_BUTTON_COPY, IDC_BUTTON_OK, IDC_BUTTON_CANCEL}) {
    // The cast is unchecked, so this list may hold only ids of controls made by DialogTemplate's
    // Button.
    static_cast<ui_common::CSkinButton*>(ui_common::GetDlgItem(this, id))->SetFaceColor(face);
  }
}

// Only the first end way locks the end date. No selection (-1) leaves it editable.
void CPlanDlg::OnEndWayChanged(int index) {
  end_->setEnabled(index != 0);
}

// The outgoing week must be stored before the grid is loaded with the new one. Going from channel
// 0 to 1 saves the grid to rows[0], shows rows[1], and then sets currentChannel_ to 1; the reverse
// order would lose the edits.
void CPlanDlg::OnChannelChanged(int index) {
  if (index < 0 || index >= channelCount_ || index == currentChannel_) return;
  plan_.rows[currentChannel_] = grid_->GetWeek();
  grid_->SetWeek(plan_.rows[index]);
  currentChannel_ = index;
  grid_->update();
}

// Copies the week as it stands in the grid, including edits not yet in plan_. Copying to another
// single channel leaves the shown channel's own row alone; that row is stored on the next channel
// change or OK.
void CPlanDlg::OnCopy() {
  const int shown = channels_->currentIndex();
  if (shown < 0 || shown >= channelCount_) return;
  const persistence::PlanChannelRow week = grid_->GetWeek();
  // Fewer than two entries means that there is no channel to copy to besides the entry for all.
  if (copyTarget_->count() < 2) return;
  const int target = copyTarget_->currentIndex();
  if (target == copyTarget_->count() - 1) {
    for (int i = 0; i < channelCount_; ++i) plan_.rows[i] = week;
  } else if (target >= 0 && target < channelCount_) {
    plan_.rows[target] = week;
  }
}

// The shown week is stored before the dates are checked. A refused range therefore keeps the grid
// edits in plan_, leaves its dates and end way unchanged, and keeps the dialog open.
void CPlanDlg::OnOk() {
  const int shown = channels_->currentIndex();
  if (shown >= 0 && shown < channelCount_) plan_.rows[shown] = grid_->GetWeek();
  const platform::SYSTEMTIME start = StartOfPickedDay(FromQDate(start_->date()));
  const platform::SYSTEMTIME end = EndOfPickedDay(FromQDate(end_->date()));
  const int endWay = endWay_->currentIndex();
  // Only end way 1 needs a valid range. With the other choice, both dates are stored as picked,
  // even if the end lies in the future.
  if (endWay == 1 && !DateRangeAcceptable(start, end)) {
    ShowTip(this, ui_common::ResourceText(program_folder::ReadIniText(
                      kSection, "DATE_VALUE_EROR_TIP", program_folder::Resources().textResPath)));
    return;
  }
  plan_.endWay = static_cast<std::uint32_t>(endWay < 0 ? 0 : endWay);
  plan_.startDate = start;
  plan_.endDate = end;
  accept();
}

void CPlanDlg::keyPressEvent(QKeyEvent* event) {
  // Enter runs the OK button's steps, so the plan the user sees is the plan
  // that is stored.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The key is not passed on, so the base class cannot act on the same press again.
    OnOk();
    return;
  }
  SkinnedDialog::keyPressEvent(event);  // Escape cancels
}

}  // namespace config_ui
