/*
 * Builds the playback window from a table of controls and drives a CPlayer from it. The choices
 * cascade: a disk or date change refills the servers, which refills the channels; OnFind then
 * lists recordings, and a double click opens one and starts the timer that moves the slider. Each
 * list keeps the real name or bucket key as item data beside the shown text, and the next step
 * reads that data. foundOffsite_ and recordFolder_ tie the listed rows to the search that made
 * them. The slots call the store and the player directly, so a slow fetch holds up the window.
 */
#include "player/revue_dlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTableWidget>
#include <QTimeEdit>
#include <array>
#include <vector>

#include "platform/files.h"
#include "player/about_dlg.h"
#include "player/archive_search.h"
#include "player/display_window.h"
#include "player/format_mark.h"
#include "player/playback_math.h"
#include "player/player_libraries.h"
#include "player/position_slider.h"
#include "player/revue_icon.h"
#include "program_folder/language_folder.h"
#include "ui_common/control_ids.h"
#include "ui_common/dialog_units.h"
#include "ui_common/skin_button.h"
#include "ui_common/window_placement.h"
#include "ui_common/window_text.h"

namespace player {
namespace {

// The same section name is used in the text file and in the control position file.
constexpr const char* kSection = "Revue";
// String resource 101: the about item of the system menu.
constexpr const char* kAboutMenuText = "关于 Revue(&A)...";
// Item data under this role holds the unconverted bytes of a name or bucket key. Paths and keys
// are built from it, since the shown text has been converted or translated.
constexpr int kNameRole = Qt::UserRole;
// Set by FindOffsite alone: the exact size in bytes, which Fetch needs.
constexpr int kSizeRole = Qt::UserRole + 1;

// Chooses the widget class that CreateControls makes. RightLabel is a Label with its own alignment
// and height.
enum class Kind { Label, RightLabel, DropDown, Date, Time, Button, FileList, Display, Slider };

// One control in dialog units, which CreateControls turns into pixels for the window's font. For
// some kinds the height is only a minimum, or is replaced by the widget's own.
struct ControlLayout {
  int id;
  Kind kind;
  const char* textKey;  // in TextRes.ini, section "Revue"; null for none
  bool shown;
  int x, y, w, h;  // dialog units
};

using D = CRevueDlg;
// The table order is the order of creation, which in Qt also gives the default tab order. Entries
// with shown set to false are still created, given texts and connected. The kind of an entry must
// match the type its id is cast to in CreateControls.
constexpr std::array kControls = {
    ControlLayout{D::IDC_STATIC_DISK, Kind::RightLabel, "IDC_STATIC_DISK", true, 10, 8, 62, 8},
    ControlLayout{D::IDC_COMBO_DISK, Kind::DropDown, nullptr, true, 80, 8, 56, 76},
    ControlLayout{D::IDC_STATIC_CHANNEL, Kind::RightLabel, "IDC_STATIC_CHANNEL", true, 141, 8, 62,
                  8},
    ControlLayout{D::IDC_COMBO_CHANNEL, Kind::DropDown, nullptr, true, 211, 8, 56, 90},
    ControlLayout{D::IDC_STATIC_SEARCH_DATE, Kind::RightLabel, "IDC_STATIC_SEARCH_DATE", true, 274,
                  8, 62, 8},
    ControlLayout{D::IDC_DATE_SEARCH, Kind::Date, nullptr, true, 344, 8, 56, 12},
    ControlLayout{D::IDC_STATIC_SVR_NAME, Kind::RightLabel, "IDC_STATIC_SVR_NAME", true, 10, 26, 62,
                  8},
    ControlLayout{D::IDC_COMBO_SVR_NAME, Kind::DropDown, nullptr, true, 80, 26, 56, 91},
    ControlLayout{D::IDC_STATIC_RECORD_TYPE, Kind::RightLabel, "IDC_STATIC_RECORD_TYPE", true, 141,
                  26, 62, 8},
    ControlLayout{D::IDC_COMBO_RECORD_TYPE, Kind::DropDown, nullptr, true, 211, 26, 56, 91},
    ControlLayout{D::IDC_STATIC_START_TIME, Kind::Label, "IDC_STATIC_START_TIME", false, 279, 25,
                  35, 8},
    ControlLayout{D::IDC_DATE_START, Kind::Date, nullptr, false, 321, 25, 35, 8},
    ControlLayout{D::IDC_TIME_START, Kind::Time, nullptr, false, 364, 25, 35, 8},
    ControlLayout{D::IDC_STATIC_END_TIME, Kind::Label, "IDC_STATIC_END_TIME", false, 279, 40, 35,
                  8},
    ControlLayout{D::IDC_DATE_END, Kind::Date, nullptr, false, 320, 40, 35, 8},
    ControlLayout{D::IDC_TIME_END, Kind::Time, nullptr, false, 364, 40, 35, 8},
    ControlLayout{D::IDC_BUTTON_FIND, Kind::Button, "IDC_BUTTON_FIND", true, 80, 42, 56, 15},
    ControlLayout{D::IDC_LIST_FILE, Kind::FileList, nullptr, true, 8, 66, 211, 185},
    ControlLayout{D::IDC_STATIC_DISPLAY, Kind::Display, nullptr, true, 228, 66, 185, 139},
    ControlLayout{D::IDC_SLIDER_POS, Kind::Slider, nullptr, true, 229, 214, 186, 9},
    ControlLayout{D::IDC_BUTTON_PLAY, Kind::Button, "IDC_BUTTON_PLAY", true, 284, 231, 23, 15},
    ControlLayout{D::IDC_BUTTON_PAUSE, Kind::Button, "IDC_BUTTON_PAUSE", true, 311, 231, 23, 15},
    ControlLayout{D::IDC_BUTTON_STOP, Kind::Button, "IDC_BUTTON_STOP", true, 338, 231, 23, 15},
    ControlLayout{D::IDC_BUTTON_SLOW, Kind::Button, "IDC_BUTTON_SLOW", true, 364, 231, 23, 15},
    ControlLayout{D::IDC_BUTTON_FAST, Kind::Button, "IDC_BUTTON_FAST", true, 391, 231, 23, 15},
    ControlLayout{D::IDC_BUTTON_PRE_FRAME, Kind::Button, "IDC_BUTTON_PRE_FRAME", false, 233, 243,
                  23, 15},
    ControlLayout{D::IDC_BUTTON_NEXT_FRAME, Kind::Button, "IDC_BUTTON_NEXT_FRAME", false, 258, 243,
                  23, 15},
};

// A text of the language's [Revue] section; english when the key is
// missing there (a language folder older than the text).
QString RevueText(const char* key, const char* english = "") {
  return ui_common::ResourceText(
      program_folder::ReadIniText(kSection, key, program_folder::Resources().textResPath, english));
}

QColor ToQColor(program_folder::COLORREF color) {
  return QColor(program_folder::GetRValue(color), program_folder::GetGValue(color),
                program_folder::GetBValue(color));
}

}  // namespace

// A null player is replaced by a default CPlayer, which loads the player libraries.
CRevueDlg::CRevueDlg(std::unique_ptr<CPlayer> player, RevueTiming timing, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      player_(player ? std::move(player) : std::make_unique<CPlayer>()),
      timing_(timing) {
  setWindowTitle(QStringLiteral("Revue"));
  // The font comes before CreateControls, because the size of a dialog unit is taken from it.
  setFont(ui_common::DialogTemplateFont(9));
  // Only the interval is set here; the timer starts once OnDblclkFileList has got a file to play.
  positionTimer_.setInterval(timing_.positionTimerMs);
  connect(&positionTimer_, &QTimer::timeout, this, &CRevueDlg::OnTimer);
  CreateControls();
  OnInitDialog();
}

// Nothing is stopped here: the program ends its process when the window
// closes, and tests close what they opened.
CRevueDlg::~CRevueDlg() = default;

// Makes the widgets in one pass over the table, then looks up by id the ones the other methods use
// and connects the signals. It must run before OnInitDialog, which works on those pointers.
void CRevueDlg::CreateControls() {
  const ui_common::DialogBaseUnits base = ui_common::BaseUnitsOf(font());
  for (const ControlLayout& item : kControls) {
    QRect rect = ui_common::DialogUnitsToPixels(item.x, item.y, item.w, item.h, base);
    QWidget* control = nullptr;
    switch (item.kind) {
      case Kind::Label:
      case Kind::RightLabel: {
        auto* label = new QLabel(this);
        if (item.kind == Kind::RightLabel) {
          // Level with the text of the list beside it.
          label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
          // The temporary combo box exists only to be measured: a label as high as a closed list,
          // with its text centred, lines up with that list.
          rect.setHeight(QComboBox().sizeHint().height());
        }
        control = label;
        break;
      }
      case Kind::DropDown: {
        auto* list = new QComboBox(this);
        // The template height is that of the open list; the closed box is one line.
        rect.setHeight(list->sizeHint().height());
        control = list;
        break;
      }
      case Kind::Date: {
        auto* date = new QDateEdit(QDate::currentDate(), this);
        date->setCalendarPopup(true);
        // The short numeric date, which fits the template's width.
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setAlignment(Qt::AlignRight);
        // The larger of the table height and the widget's own wish wins, so that a larger font
        // does not cut the date off.
        rect.setHeight(std::max(rect.height(), date->sizeHint().height()));
        control = date;
        break;
      }
      case Kind::Time:
        control = new QTimeEdit(QTime::currentTime(), this);
        break;
      case Kind::Button: {
        auto* button = new ui_common::CSkinButton(this);
        // An auto-default QPushButton that has the focus takes Enter as a click. Switched off, the
        // key goes on to keyPressEvent, which closes the window.
        button->setAutoDefault(false);
        control = button;
        break;
      }
      case Kind::FileList: {
        // Four columns, of which SetUpFileListColumns hides the last two; they still hold the
        // start and end of each recording.
        auto* list = new QTableWidget(0, 4, this);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setShowGrid(true);
        list->verticalHeader()->hide();
        // Row height follows the font, with 4 pixels to spare, so larger fonts of a language still
        // fit.
        list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 4);
        list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        list->horizontalHeader()->setHighlightSections(false);
        list->setWordWrap(false);
        list->setFrameStyle(QFrame::Box | QFrame::Plain);
        control = list;
        break;
      }
      case Kind::Display:
        control = new CDisplayWnd(this);
        break;
      case Kind::Slider: {
        auto* slider = new CPositionSlider(this);
        rect.setHeight(std::max(rect.height(), slider->sizeHint().height()));
        control = slider;
        break;
      }
    }
    // The id is what GetDlgItem finds the control by, both below and in ApplyResources.
    ui_common::SetControlId(control, item.id);
    control->setGeometry(rect);
    control->setVisible(item.shown);
  }
  // These casts are unchecked: changing the kind of one of these ids in the table without changing
  // the cast here is undefined behaviour.
  diskList_ = static_cast<QComboBox*>(ui_common::GetDlgItem(this, IDC_COMBO_DISK));
  serverList_ = static_cast<QComboBox*>(ui_common::GetDlgItem(this, IDC_COMBO_SVR_NAME));
  channelList_ = static_cast<QComboBox*>(ui_common::GetDlgItem(this, IDC_COMBO_CHANNEL));
  recordTypeList_ = static_cast<QComboBox*>(ui_common::GetDlgItem(this, IDC_COMBO_RECORD_TYPE));
  searchDate_ = static_cast<QDateEdit*>(ui_common::GetDlgItem(this, IDC_DATE_SEARCH));
  fileList_ = static_cast<QTableWidget*>(ui_common::GetDlgItem(this, IDC_LIST_FILE));
  display_ = static_cast<CDisplayWnd*>(ui_common::GetDlgItem(this, IDC_STATIC_DISPLAY));
  slider_ = static_cast<CPositionSlider*>(ui_common::GetDlgItem(this, IDC_SLIDER_POS));

  const auto button = [this](int id) {
    return static_cast<ui_common::CSkinButton*>(ui_common::GetDlgItem(this, id));
  };
  connect(button(IDC_BUTTON_FIND), &QPushButton::clicked, this, &CRevueDlg::OnFind);
  connect(button(IDC_BUTTON_PLAY), &QPushButton::clicked, this, &CRevueDlg::OnPlay);
  connect(button(IDC_BUTTON_PAUSE), &QPushButton::clicked, this, &CRevueDlg::OnPause);
  connect(button(IDC_BUTTON_STOP), &QPushButton::clicked, this, &CRevueDlg::OnStop);
  connect(button(IDC_BUTTON_SLOW), &QPushButton::clicked, this, &CRevueDlg::OnSlow);
  connect(button(IDC_BUTTON_FAST), &QPushButton::clicked, this, &CRevueDlg::OnFast);
  // The two frame buttons are hidden in the table but connected like the rest.
  connect(button(IDC_BUTTON_PRE_FRAME), &QPushButton::clicked, this, &CRevueDlg::OnPreFrame);
  connect(button(IDC_BUTTON_NEXT_FRAME), &QPushButton::clicked, this, &CRevueDlg::OnNextFrame);
  // Seeking hangs on the release of the mouse and not on valueChanged, because OnTimer and
  // StopPlayback move the slider themselves and would otherwise cause a seek each time.
  connect(slider_, &CPositionSlider::captureReleased, this, &CRevueDlg::OnReleasedCaptureSlider);
  connect(fileList_, &QTableWidget::cellDoubleClicked, this, &CRevueDlg::OnDblclkFileList);
}

// The order matters: texts and positions first, then the offsite archive, because FillDisks adds
// an entry for it, and then the servers of the disk that FillDisks selected.
void CRevueDlg::OnInitDialog() {
  const QIcon icon = RevueIcon();
  setWindowIcon(icon);
  ApplyResources();
  FillRecordTypes();
  offsite_ = OpenConfiguredOffsite();
  FillDisks();
  // Comes after ApplyResources, since the column widths are taken from the width of the list,
  // which the position file may have changed.
  SetUpFileListColumns();
  FillServers();
  // The range matches SliderPosition and SeekTimeMs, which work in hundredths of the file length.
  slider_->setRange(0, 100);
  slider_->setPageStep(1);
  // Connected after the first fill: the initial lists are filled above.
  connect(diskList_, &QComboBox::currentIndexChanged, this, &CRevueDlg::FillServers);
  // FillServers blocks this signal while it refills the list and calls FillChannels itself, so
  // this connection serves a choice made by the user.
  connect(serverList_, &QComboBox::currentIndexChanged, this, &CRevueDlg::FillChannels);
  connect(searchDate_, &QDateEdit::dateChanged, this, &CRevueDlg::FillServers);
}

// Applies the language's files to controls that exist already: window placement, texts, control
// positions, then colours. Each control with a text key is placed under that same key.
void CRevueDlg::ApplyResources() {
  ui_common::PlaceWindowFromIni(this, "DlgPos", kSection,
                                program_folder::Resources().controlPosPath);
  // The record type list has no text key in the table, so its position key is entered by hand.
  std::vector<ui_common::ControlKey> placed = {{IDC_COMBO_RECORD_TYPE, "RecordType"}};
  for (const ControlLayout& item : kControls) {
    if (item.textKey == nullptr) continue;
    ui_common::SetTextFromIni(ui_common::GetDlgItem(this, item.id), kSection, item.textKey,
                              program_folder::Resources().textResPath);
    placed.push_back({item.id, item.textKey});
  }
  ui_common::PlaceListedControlsFromIni(this, placed, kSection,
                                        program_folder::Resources().controlPosPath);
  colors_ = program_folder::ReadWindowColors(kSection, program_folder::Resources().controlPosPath);
  for (const ControlLayout& item : kControls) {
    if (item.kind != Kind::Button) continue;
    static_cast<ui_common::CSkinButton*>(ui_common::GetDlgItem(this, item.id))
        ->SetFaceColor(colors_.buttonFace);
  }
  slider_->SetBackgroundColor(colors_.background);
  slider_->SetMaskColor(colors_.background);
}

void CRevueDlg::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(colors_.background));
  QDialog::paintEvent(event);
}

void CRevueDlg::contextMenuEvent(QContextMenuEvent* event) {
  // The system menu of the original window, with its about item.
  const QString aboutText = ui_common::ResourceText(kAboutMenuText);
  // Without a text for its one item the menu would be of no use, so none opens.
  if (aboutText.isEmpty()) return;
  QMenu menu(this);
  menu.addSeparator();
  menu.addAction(aboutText, this, [this] { OnSysCommand(kAboutCommand); });
  menu.exec(event->globalPos());
}

void CRevueDlg::OnSysCommand(unsigned id) {
  // Windows reserves the low four bits of a system command id, so they are masked off before the
  // comparison. kAboutCommand itself must have them clear to match.
  if ((id & 0xFFF0) == kAboutCommand) {
    CAboutDlg about(this);
    about.exec();
  }
}

void CRevueDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape end the modal loop, as the close box does.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      accept();
      return;
    default:
      // Escape is handled by QDialog, which rejects the dialog and so ends the modal loop too.
      QDialog::keyPressEvent(event);
  }
}

void CRevueDlg::FillRecordTypes() {
  // Keys RecordType1 to RecordType5 become list indexes 0 to 4. OnFind and FindOffsite pass the
  // index on as the record type, so the order of the items carries meaning.
  for (int i = 1; i <= 5; ++i) {
    const std::string key = "RecordType" + std::to_string(i);
    recordTypeList_->addItem(RevueText(key.c_str()));
  }
  recordTypeList_->setCurrentIndex(0);
}

void CRevueDlg::FillDisks() {
  // Clearing and refilling change the current index several times. With the signals blocked,
  // FillServers does not run on a half-filled list; the callers run it afterwards.
  const QSignalBlocker quiet(diskList_);
  diskList_->clear();
  for (const std::string& letter : FixedDiskLetters()) {
    diskList_->addItem(QString::fromStdString(letter), QByteArray::fromStdString(letter));
  }
  // The entry is recognised by its data, kOffsiteDisk, because its shown text differs from
  // language to language.
  if (offsite_) diskList_->addItem(RevueText("OffsiteDisk", "Offsite"), QByteArray(kOffsiteDisk));
  if (diskList_->count() > 0) diskList_->setCurrentIndex(0);
}

// Replaces the archive and rebuilds the lists that depend on it. With null the offsite entry
// disappears from the disks. The selection returns to the first disk either way.
void CRevueDlg::SetOffsiteArchive(std::unique_ptr<OffsiteArchive> archive) {
  offsite_ = std::move(archive);
  FillDisks();
  FillServers();
}

bool CRevueDlg::OffsiteSelected() const {
  return offsite_ && SelectedName(diskList_) == kOffsiteDisk;
}

void CRevueDlg::SetUpFileListColumns() {
  const int width = fileList_->width() - 2 * fileList_->frameWidth();
  // An inner width of 418 gives 418 / 8 = 52, so 312 pixels for the name and 104 for the size; the
  // division leaves 2 over. Width 0 marks a column to hide.
  const std::array<int, 4> widths = {width / 8 * 6, width / 8 * 2, 0, 0};
  for (int column = 0; column < 4; ++column) {
    const std::string key = "ListCtrlHead" + std::to_string(column + 1);
    fileList_->setHorizontalHeaderItem(column, new QTableWidgetItem(RevueText(key.c_str())));
    fileList_->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
    fileList_->setColumnHidden(column, widths[static_cast<std::size_t>(column)] == 0);
  }
}

// Returns the stored bytes, not the shown text: a drive letter, a folder name or, for offsite
// servers and channels, a key prefix. Empty when nothing is selected.
std::string CRevueDlg::SelectedName(const QComboBox* list) const {
  if (list->currentIndex() < 0) return {};
  return list->currentData(kNameRole).toByteArray().toStdString();
}

std::string CRevueDlg::SearchDay() const {
  const QDate date = searchDate_->date();
  platform::SYSTEMTIME day{};
  day.wYear = static_cast<platform::WORD>(date.year());
  day.wMonth = static_cast<platform::WORD>(date.month());
  day.wDay = static_cast<platform::WORD>(date.day());
  return DayText(day);
}

// Refills the servers for the chosen disk and day, selects the first and goes on to the channels.
// Without a disk the lists stay as they are.
void CRevueDlg::FillServers() {
  if (diskList_->currentIndex() < 0) return;
  {
    // Blocked so that FillChannels runs once, by the call at the end. That call is needed even
    // when the index is 0 before and after, as the server behind it may be another.
    const QSignalBlocker quiet(serverList_);
    serverList_->clear();
    if (OffsiteSelected()) {
      // The data is the server's key prefix in the bucket.
      const std::vector<OffsiteEntry> servers = offsite_->Servers(SearchDay());
      for (const OffsiteEntry& server : servers)
        serverList_->addItem(ui_common::FromEngineText(server.shown),
                             QByteArray::fromStdString(server.prefix));
      // An empty list without an error is simply a day with no servers; only a failed listing is
      // worth a message.
      if (servers.empty() && !offsite_->LastError().empty()) {
        // Playback stops before the message is shown, because StopPlayback clears the display and
        // would wipe the text.
        StopPlayback();
        display_->ShowMessage(RevueText("OffsiteListFailed", "The offsite store cannot be read:") +
                              " " + QString::fromStdString(offsite_->LastError()));
      }
    }
    // For the offsite entry this folder goes unused: the loop below is given an empty list
    // instead.
    const std::string folder = BackupDayFolder(SelectedName(diskList_), SearchDay());
    for (const std::string& name :
         OffsiteSelected() ? std::vector<std::string>() : ListSubFolders(folder)) {
      serverList_->addItem(ui_common::FromEngineText(name), QByteArray::fromStdString(name));
    }
    if (serverList_->count() > 0) serverList_->setCurrentIndex(0);
  }
  FillChannels();
}

// Refills the channels of the chosen server and selects the first. The list is cleared before the
// selection is checked, so a day without servers leaves no old channels behind.
void CRevueDlg::FillChannels() {
  const QSignalBlocker quiet(channelList_);
  channelList_->clear();
  if (diskList_->currentIndex() < 0 || serverList_->currentIndex() < 0) return;
  if (OffsiteSelected()) {
    // Channels reads only the prefix of the entry it is given, and that is what the server list
    // stores, so the other fields stay blank.
    for (const OffsiteEntry& channel : offsite_->Channels({{}, {}, SelectedName(serverList_), 0}))
      channelList_->addItem(ui_common::FromEngineText(channel.name),
                            QByteArray::fromStdString(channel.prefix));
    if (channelList_->count() > 0) channelList_->setCurrentIndex(0);
    return;
  }
  const std::string folder =
      BackupDayFolder(SelectedName(diskList_), SearchDay()) + "\\" + SelectedName(serverList_);
  for (const std::string& name : ListSubFolders(folder)) {
    channelList_->addItem(ui_common::FromEngineText(name), QByteArray::fromStdString(name));
  }
  if (channelList_->count() > 0) channelList_->setCurrentIndex(0);
}

void CRevueDlg::OnFind() {
  // Old rows go first, so an incomplete selection ends with an empty list rather than with results
  // of an earlier search.
  fileList_->setRowCount(0);
  if (diskList_->currentIndex() < 0 || serverList_->currentIndex() < 0 ||
      channelList_->currentIndex() < 0) {
    return;
  }
  // Remembers where the listed rows come from. The user may choose another disk before
  // double-clicking, and the rows must still be opened from their own source.
  foundOffsite_ = OffsiteSelected();
  if (foundOffsite_) {
    FindOffsite();
    return;
  }
  const std::string folder = BackupDayFolder(SelectedName(diskList_), SearchDay()) + "\\" +
                             SelectedName(serverList_) + "\\" + SelectedName(channelList_);
  // Kept for the same reason: the lists may have moved on by the time a row is opened.
  recordFolder_ = folder + "\\";
  for (const FoundRecording& found : FindRecordings(folder, recordTypeList_->currentIndex())) {
    const int row = fileList_->rowCount();
    fileList_->insertRow(row);
    auto* name = new QTableWidgetItem(ui_common::FromEngineText(found.name));
    name->setData(kNameRole, QByteArray::fromStdString(found.name));
    name->setToolTip(name->text());
    fileList_->setItem(row, 0, name);
    fileList_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(found.sizeText)));
    fileList_->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(found.start)));
    fileList_->setItem(row, 3, new QTableWidgetItem(QString::fromStdString(found.end)));
  }
}

// Lists the bucket's recordings of the selected channel, filtered here by name because the store
// returns the whole level.
void CRevueDlg::FindOffsite() {
  recordFolder_.clear();
  const std::string pattern = RecordTypePattern(recordTypeList_->currentIndex());
  for (const OffsiteEntry& found : offsite_->Recordings({{}, {}, SelectedName(channelList_), 0})) {
    // The pattern may stand anywhere in the name. find accepts an empty pattern at position 0, so
    // such a pattern would keep each recording.
    if (found.name.find(pattern) == std::string::npos) continue;
    const RecordNameParts parts = SplitRecordName(found.name);
    const int row = fileList_->rowCount();
    fileList_->insertRow(row);
    auto* name = new QTableWidgetItem(ui_common::FromEngineText(found.name));
    // Here the role holds the whole object key, where OnFind stores a bare file name;
    // OnDblclkFileList tells them apart by foundOffsite_.
    name->setData(kNameRole, QByteArray::fromStdString(found.prefix));
    // Fetch compares this size with the cached copy and derives its ranges from it, so the exact
    // number is kept beside the rounded text of the second column.
    name->setData(kSizeRole, QVariant::fromValue<qulonglong>(found.size));
    name->setToolTip(name->text());
    fileList_->setItem(row, 0, name);
    fileList_->setItem(row, 1,
                       new QTableWidgetItem(QString::fromStdString(
                           FormatSizeMb(static_cast<std::uint32_t>(found.size)))));
    fileList_->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(parts.start)));
    fileList_->setItem(row, 3, new QTableWidgetItem(QString::fromStdString(parts.end)));
  }
}

// Opens the selected recording. The file is found and its first bytes are read before
// StopPlayback, so a file that is missing or cannot be opened leaves the current playback running.
// A failed fetch does stop it, to make room for the message.
void CRevueDlg::OnDblclkFileList() {
  if (fileList_->selectedItems().isEmpty()) return;
  const int row = fileList_->currentRow();
  if (row < 0 || fileList_->item(row, 0) == nullptr) return;
  // A file name for a disk, a whole key for the bucket. From a key "a/b/c.mp4" the part after the
  // last slash, "c.mp4", becomes the name of the cached file.
  const std::string name = fileList_->item(row, 0)->data(kNameRole).toByteArray().toStdString();
  // The record folder ends with a backslash: the two become one on disk. A
  // recording of the bucket is fetched into the cache first.
  const std::string path =
      foundOffsite_ ? offsite_->Fetch({{},
                                       name.substr(name.rfind('/') + 1),
                                       name,
                                       fileList_->item(row, 0)->data(kSizeRole).toULongLong()})
                    : recordFolder_ + "\\" + name;
  if (path.empty()) {
    StopPlayback();
    display_->ShowMessage(
        RevueText("OffsiteFetchFailed", "The recording cannot be fetched from the offsite store:") +
        " " + QString::fromStdString(offsite_->LastError()));
    return;
  }

  // A named pipe or a device under a recording's name would hold the window
  // in the open below until something writes to it.
  if (!platform::FileExists(path)) return;
  // Starts as zeros, so a file shorter than 512 bytes is followed by zeros when the whole array is
  // searched for a mark.
  std::array<std::uint8_t, kFormatMarkBytes> head{};
  {
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) return;
    // After a read error the array is wiped, so that no mark is taken from leftover bytes.
    if (file.Read(head.data(), head.size()) < 0) head.fill(0);
  }
  // Ends the previous file and resets display, slider and timer before the new one is opened;
  // doing it later would close the new file.
  StopPlayback();
  // Must come before Open, which uses the kind set here. The array is exactly 512 bytes, the most
  // that SetKind accepts.
  player_->SetKind(head.data(), head.size());
  const bool opened = player_->Open(path, display_->Handle()) != 0;
  // Can be asked only of an open file. When opening failed the length is 0, which TotalTimeMs
  // turns into 1000 ms, so the slider arithmetic has a divisor.
  totalTimeMs_ = player::TotalTimeMs(player_->GetFileTime());
  if (player_->Play(display_->Handle()) != 0) {
    positionTimer_.start();
  } else {
    // The mark is looked up again because the player's own kind becomes None when the library is
    // missing, and the message has to name that library.
    ExplainUnplayable(DetectFormatMark(head.data(), head.size()), opened);
  }
}

// Tells the user why the display stays black.
void CRevueDlg::ExplainUnplayable(PlayerKind marked, bool opened) {
  const QString library = QString::fromLatin1(PlayerLibraryFile(marked));
  // This test comes first: without a mark the player's kind is None as well, and the next branch
  // would report a missing library with no name to show.
  if (marked == PlayerKind::None) {
    display_->ShowMessage(
        RevueText("PlayNoFormatMark",
                  "This file has no format mark of a player library: it cannot be played."));
  } else if (player_->Kind() == PlayerKind::None) {
    display_->ShowMessage(RevueText("PlayLibraryMissing",
                                    "The player library %1 is missing: this file cannot be played.")
                              .arg(library));
  } else if (!opened) {
    display_->ShowMessage(
        RevueText("PlayNoVideoStream", "This file holds no video stream that %1 can read.")
            .arg(library));
  } else {
    display_->ShowMessage(RevueText("PlayRefused", "%1 does not play this file.").arg(library));
  }
}

// Ends playback and returns the window to its idle state. With no file open the player calls do
// nothing, so it may be called at any time.
void CRevueDlg::StopPlayback() {
  player_->Stop();
  player_->StopSound();
  player_->Close();
  // The library draws no more: the picture of the closed file goes too.
  display_->Clear();
  // Moving the slider from code does not emit captureReleased, so this causes no seek.
  slider_->setValue(0);
  slider_->update();
  positionTimer_.stop();
}

void CRevueDlg::OnStop() {
  StopPlayback();
}

void CRevueDlg::OnPlay() {
  // With nothing open both calls do nothing: a double click opens a file.
  player_->Pause(0);
  // The timer needs no restart here, because OnPause leaves it running.
  player_->Play(player_->DisplayWindow());
}

void CRevueDlg::OnPause() {
  player_->Pause(1);
}
void CRevueDlg::OnFast() {
  player_->Fast();
}
void CRevueDlg::OnSlow() {
  player_->Slow();
}
void CRevueDlg::OnNextFrame() {
  player_->NextFrame();
}
void CRevueDlg::OnPreFrame() {
  player_->PreviousFrame();
}

void CRevueDlg::OnReleasedCaptureSlider() {
  // At slider position 25 of a 200,000 ms file this seeks to 25 * 200,000 / 100 = 50,000 ms.
  player_->Seek(SeekTimeMs(slider_->value(), totalTimeMs_));
}

// The reverse of the seek: 50,000 ms played of 200,000 puts the slider at 25.
void CRevueDlg::OnTimer() {
  const std::uint32_t played = player_->GetPlayedTime();
  slider_->setValue(SliderPosition(played, totalTimeMs_));
  slider_->update();
  // GetPlayPos cuts the fraction to a whole number, so 0.99 still gives 0 and 1 means the end.
  // StopPlayback then closes the file and stops this timer.
  if (player_->GetPlayPos() == 1) StopPlayback();
}

}  // namespace player
