// The main window offscreen, over a real backup tree in a temporary program
// folder, playing generated recordings through the real player libraries.
#include "player/revue_dlg.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "devices/onvif/testing/video_source.h"
#include "platform/civil_time.h"
#include "platform/testing/test_folder.h"
#include "player/about_dlg.h"
#include "player/display_window.h"
#include "player/position_slider.h"
#include "players/testing/test_recording.h"
#include "program_folder/language_folder.h"
#include "simulators/recorder_sim/content.h"
#include "ui_common/control_ids.h"
#include "ui_common/skin_button.h"
#include "ui_common/testing/application.h"
#include "ui_common/window_text.h"

namespace player {
namespace {

using ::testing::ElementsAre;
using D = CRevueDlg;

// RecordType4 is left out and IDC_BUTTON_NEXT_FRAME is empty on purpose. The first must leave a
// blank entry at index 3 of the record types instead of moving Manual up, and the second must hide
// its button.
constexpr const char* kTextRes =
    "[Revue]\r\n"
    "IDC_STATIC_DISK=Disk\r\nIDC_STATIC_CHANNEL=Channel\r\nIDC_STATIC_SEARCH_DATE=Date\r\n"
    "IDC_STATIC_SVR_NAME=Server\r\nIDC_STATIC_RECORD_TYPE=Record Type\r\n"
    "IDC_STATIC_START_TIME=Start\r\nIDC_BUTTON_FIND=Find\r\nIDC_BUTTON_PLAY=>\r\n"
    "IDC_BUTTON_PAUSE=||\r\nIDC_BUTTON_STOP=[]\r\nIDC_BUTTON_SLOW=<<\r\nIDC_BUTTON_FAST=>>\r\n"
    "IDC_BUTTON_NEXT_FRAME=\r\n"
    "RecordType1=All\r\nRecordType2=Motion\r\nRecordType3=Alarm\r\nRecordType5=Manual\r\n"
    "ListCtrlHead1=File\r\nListCtrlHead2=Size\r\nListCtrlHead3=Start\r\nListCtrlHead4=End\r\n";
// DlgPos is x, y, width, height. The red part 300 in ButtonGridColor is outside 0 to 255 and
// exercises the fallback colour; no key is given for the button's outer frame.
constexpr const char* kControlPos =
    "[Revue]\r\nDlgPos=40,30,850,540\r\nBackgroundColor=214,222,234\r\n"
    "ButtonBKColor=156,178,210\r\nButtonGridColor=300,0,0\r\n";

QString Text(const QWidget* dialog, int id) {
  return ui_common::GetWindowText(ui_common::GetDlgItem(dialog, id));
}

// The cast is unchecked, so id must belong to a combo box that exists in the dialog. Entries come
// back in list order, which lets callers check positions as well as contents.
QStringList Entries(const QWidget* dialog, int id) {
  const auto* list = static_cast<const QComboBox*>(ui_common::GetDlgItem(dialog, id));
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  return entries;
}

// Runs the event loop until done() or 10 s have passed.
bool WaitUntil(const std::function<bool()>& done) {
  return ui_common::testing::WaitUntil(done, 10000);
}

// Each test gets its own program folder and builds its dialog itself. Resources and folders that
// the constructor should see have to be written before the dialog is made; recordings may come
// later, as OnFind reads the folder when it is called.
class RevueDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before the first widget is built.
    ui_common::testing::EnsureApplication();
    std::filesystem::create_directories(program_.Sub("English"));
    std::filesystem::create_directories(program_.Sub("disks/c"));
    std::filesystem::create_directories(program_.Sub("disks/e"));
    // C and D point at the same host folder, but D is marked removable, so a D in the disk list
    // would show that the drive kind was ignored. E is a fixed disk that gets no backup tree.
    program_.Write("Drives.ini", "[Drives]\r\nC=" + program_.Sub("disks/c") +
                                     "\r\nD=" + program_.Sub("disks/c") +
                                     ",removable\r\nE=" + program_.Sub("disks/e") + "\r\n");
    ASSERT_TRUE(program_folder::SetUpLanguageResources());
    // A new dialog searches today's folder without a date being set, so recordings are filed under
    // today, in the yyyyMMdd form of the day folders.
    today_ = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString();
  }
  // Has to run before the dialog is constructed, because texts, colours and the window position
  // are applied during its initialisation. A test that leaves this out gets the window without
  // resources.
  void WriteResources() {
    program_.Write("English/Backup/TextRes.ini", kTextRes);
    program_.Write("English/Backup/ControlPos.ini", kControlPos);
  }
  // The channel folder of a day on drive C, as a host path with a slash.
  std::string Channel(const std::string& day, const std::string& server,
                      const std::string& channel) {
    const std::string folder =
        program_.Sub("disks/c/_VIDEO_BACKUP_/" + day + "/" + server + "/" + channel);
    std::filesystem::create_directories(folder);
    return folder + "/";
  }
  // Puts three files in one channel. Two end in -1 and one in -2, so a search with record type
  // index 0 gives two rows and one with index 1 gives a single row.
  void WriteTree() {
    const std::string shop = Channel(today_, "Shop", "CH01");
    ASSERT_TRUE(players::testing::WriteRecording(
        shop + today_ + "083000-" + today_ + "083002-1.mp4", players::testing::PlayCtrlMark()));
    // The green picture lets a test recognise this file's frames by their pixels, and the -2
    // ending makes it the sole result for record type index 1.
    ASSERT_TRUE(players::testing::WriteRecording(
        shop + today_ + "090000-" + today_ + "090002-2.mp4", players::testing::NVPlayM4Mark(),
        {.colours = {0x00FF00}}));
    // This file has a format mark but no readable stream behind it: a player is chosen for it, and
    // that player then refuses it. It also ends in -1, so it is listed beside the playable 083000
    // file.
    program_.Write("disks/c/_VIDEO_BACKUP_/" + today_ + "/Shop/CH01/" + today_ + "100000-" +
                       today_ + "100002-1.mp4",
                   "DAHUA" + std::string(3000, '\x33'));
  }
  // The libraries are loaded from the folder fixed at build time, not from the temporary program
  // folder of the test.
  std::unique_ptr<CPlayer> RealPlayer() {
    return std::make_unique<CPlayer>(std::make_unique<CPlayerLibraries>(RECOLTA_PROGRAM_FOLDER));
  }
  static QTableWidget* FileList(const D& dlg) {
    return static_cast<QTableWidget*>(ui_common::GetDlgItem(&dlg, D::IDC_LIST_FILE));
  }
  // The double click handler takes its file from the table's selection, so the row is selected
  // first. This skips the mouse events, which DoubleClickPlaysFramesIntoTheDisplayUntilTheEnd
  // covers.
  static void Play(D& dlg, int row) {
    FileList(dlg)->selectRow(row);
    dlg.OnDblclkFileList();
  }
  // Changing the type does not search again; the file list follows at the next OnFind. The index
  // counts from 0, so index 1 stands for RecordType2.
  static void SelectRecordType(D& dlg, int index) {
    static_cast<QComboBox*>(ui_common::GetDlgItem(&dlg, D::IDC_COMBO_RECORD_TYPE))
        ->setCurrentIndex(index);
  }

  // A fixture member outlives the dialogs, which are locals of the test bodies, so the folder is
  // still there while a dialog closes its files.
  platform::testing::TestProgramFolder program_;
  std::string today_;
};

TEST_F(RevueDlgTest, InitAppliesTextsColoursAndFillsTheLists) {
  WriteResources();
  WriteTree();
  // A second server with one channel of its own. The channel list must then hold one entry, that
  // of the selected server, and not the channels of both.
  Channel(today_, "Depot", "Gate");
  D dlg(RealPlayer());
  EXPECT_EQ(dlg.windowTitle(), "Revue");
  EXPECT_EQ(dlg.geometry(), QRect(40, 30, 850, 540));
  EXPECT_EQ(Text(&dlg, D::IDC_STATIC_DISK), "Disk");
  EXPECT_EQ(Text(&dlg, D::IDC_BUTTON_FIND), "Find");
  EXPECT_EQ(Text(&dlg, D::IDC_STATIC_START_TIME), "Start");
  EXPECT_EQ(Text(&dlg, D::IDC_STATIC_END_TIME), "");
  // The dialog is not shown here, so isVisible() would be false for every control. isVisibleTo
  // tells whether a control would appear with the dialog. The start time label has a text and must
  // be hidden even so.
  EXPECT_FALSE(ui_common::GetDlgItem(&dlg, D::IDC_STATIC_START_TIME)->isVisibleTo(&dlg));
  EXPECT_FALSE(ui_common::GetDlgItem(&dlg, D::IDC_BUTTON_NEXT_FRAME)->isVisibleTo(&dlg));
  EXPECT_TRUE(ui_common::GetDlgItem(&dlg, D::IDC_BUTTON_PLAY)->isVisibleTo(&dlg));
  EXPECT_EQ(dlg.Colors().background, program_folder::RGB(214, 222, 234));
  // One part out of range discards the whole colour: 300,0,0 becomes the default grey 100,100,100
  // and is not clamped to 255,0,0.
  EXPECT_EQ(dlg.Colors().buttonGrid, program_folder::RGB(100, 100, 100));
  EXPECT_EQ(dlg.Colors().buttonOuterFrame, 0u);
  EXPECT_EQ(static_cast<ui_common::CSkinButton*>(ui_common::GetDlgItem(&dlg, D::IDC_BUTTON_STOP))
                ->FaceColor(),
            program_folder::RGB(156, 178, 210));

  // Five labels even when one is missing; fixed disks only.
  EXPECT_EQ(Entries(&dlg, D::IDC_COMBO_RECORD_TYPE),
            QStringList({"All", "Motion", "Alarm", "", "Manual"}));
  // D is missing because it is removable, although its folder holds the same tree as C.
  EXPECT_EQ(Entries(&dlg, D::IDC_COMBO_DISK), QStringList({"C", "E"}));
  QStringList servers = Entries(&dlg, D::IDC_COMBO_SVR_NAME);
  // Sorted first, so the test does not depend on the order in which the folders are read.
  servers.sort();
  EXPECT_EQ(servers, QStringList({"Depot", "Shop"}));
  EXPECT_EQ(Entries(&dlg, D::IDC_COMBO_CHANNEL).size(), 1);

  QTableWidget* list = FileList(dlg);
  EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "File");
  EXPECT_EQ(list->horizontalHeaderItem(3)->text(), "End");
  // The frame takes its width on both sides. The division comes first and drops the remainder:
  // with a client width of 415, an eighth is 51 and the columns are 306 and 102 wide.
  const int client = list->width() - 2 * list->frameWidth();
  EXPECT_EQ(list->columnWidth(0), client / 8 * 6);
  EXPECT_EQ(list->columnWidth(1), client / 8 * 2);
  // The start and end columns are hidden but still filled; FindListsTheSelectedRecordType reads
  // the times from them.
  EXPECT_TRUE(list->isColumnHidden(2));
  EXPECT_TRUE(list->isColumnHidden(3));
  // With a range up to 100, one slider step is one percent of the recording.
  EXPECT_EQ(static_cast<QSlider*>(ui_common::GetDlgItem(&dlg, D::IDC_SLIDER_POS))->maximum(), 100);
}

TEST_F(RevueDlgTest, TheShippedResourcesFitEveryShownControlInTheWindow) {
  // copy_file does not create folders, so English/Backup has to exist by the time SetUp is done.
  for (const char* name : {"TextRes.ini", "ControlPos.ini"}) {
    std::filesystem::copy_file(
        std::string(RECOLTA_SOURCE_DIR) + "/resources/English/Backup/" + name,
        program_.Sub(std::string("English/Backup/") + name));
  }
  WriteTree();
  D dlg(RealPlayer());
  dlg.show();
  dlg.OnFind();
  EXPECT_EQ(Text(&dlg, D::IDC_BUTTON_FIND), "Find");
  EXPECT_EQ(Entries(&dlg, D::IDC_COMBO_RECORD_TYPE).size(), 5);
  for (QWidget* control : dlg.findChildren<QWidget*>()) {
    // findChildren also returns inner widgets such as the table's viewport. They have no control
    // id, and their geometry is relative to their own parent, so comparing it with the dialog's
    // rectangle would mean nothing.
    if (ui_common::ControlId(control) < 0 || !control->isVisibleTo(&dlg)) continue;
    EXPECT_TRUE(dlg.rect().contains(control->geometry()))
        << ui_common::ControlId(control) << " lies outside the window";
  }
  ui_common::testing::SaveScreenshot(dlg.grab().toImage(), "revue_main");
}

TEST_F(RevueDlgTest, TheAboutCommandShowsTheAboutBoxModally) {
  D dlg(RealPlayer());
  dlg.show();
  QString title, okText;
  bool shown = false;
  QStringList drawnWithoutGlyphs;
  // Queued before the command is sent, because OnSysCommand does not return while the modal box is
  // open. The box's own event loop runs this function.
  QTimer::singleShot(0, [&] {
    QWidget* about = QApplication::activeModalWidget();
    if (about == nullptr || about == &dlg) return;
    shown = true;
    title = about->windowTitle();
    okText = Text(about, 1);
    // Every text is drawn by a font that has its characters, not as boxes.
    for (const QLabel* label : about->findChildren<QLabel*>()) {
      if (!label->text().isEmpty() && !FontHasGlyphs(label->font(), label->text()))
        drawnWithoutGlyphs << label->text();
    }
    QWidget* ok = ui_common::GetDlgItem(about, 1);
    if (!FontHasGlyphs(ok->font(), okText)) drawnWithoutGlyphs << okText;
    ui_common::testing::SaveScreenshot(about->grab().toImage(), "revue_about");
    // Closing the box ends its event loop and lets OnSysCommand return; without this the test
    // would hang.
    static_cast<QDialog*>(about)->accept();
  });
  // 0x0012 with its low four bits cleared is 0x0010, which equals kAboutCommand.
  dlg.OnSysCommand(0x0012);  // low four bits are ignored
  EXPECT_TRUE(shown);
  EXPECT_EQ(title, QStringLiteral("关于 Revue"));
  EXPECT_EQ(okText, QStringLiteral("确定"));
  EXPECT_TRUE(drawnWithoutGlyphs.isEmpty()) << drawnWithoutGlyphs.join(", ").toStdString();
}

// WriteResources is not called, so every value checked here is a built-in default. The record type
// list still has five entries, because their positions carry the type even when the labels are
// blank.
TEST_F(RevueDlgTest, WithoutResourcesTheWindowIsBlackAtTheOrigin) {
  D dlg(RealPlayer());
  EXPECT_EQ(dlg.geometry(), QRect(0, 0, 801, 478));
  EXPECT_EQ(dlg.Colors().background, 0u);
  EXPECT_EQ(static_cast<ui_common::CSkinButton*>(ui_common::GetDlgItem(&dlg, D::IDC_BUTTON_FIND))
                ->FaceColor(),
            0u);
  EXPECT_EQ(Text(&dlg, D::IDC_STATIC_DISK), "");
  EXPECT_EQ(Entries(&dlg, D::IDC_COMBO_RECORD_TYPE), QStringList({"", "", "", "", ""}));
}

TEST_F(RevueDlgTest, ChangingTheDateRefillsServersButKeepsTheFoundFiles) {
  WriteResources();
  WriteTree();
  Channel("20130105", "Old", "CH07");
  D dlg(RealPlayer());
  dlg.OnFind();
  // The two -1 files of today, found with record type index 0.
  ASSERT_EQ(FileList(dlg)->rowCount(), 2);
  auto* date = static_cast<QDateEdit*>(ui_common::GetDlgItem(&dlg, D::IDC_DATE_SEARCH));
  // The date's change signal refills servers and channels before setDate returns, so no event loop
  // is needed before the checks.
  date->setDate(QDate(2013, 1, 5));
  EXPECT_EQ(Entries(&dlg, D::IDC_COMBO_SVR_NAME), QStringList({"Old"}));
  EXPECT_EQ(Entries(&dlg, D::IDC_COMBO_CHANNEL), QStringList({"CH07"}));
  // The rows still belong to today's search. They stay until the next OnFind, even though the
  // lists above already show another day.
  EXPECT_EQ(FileList(dlg)->rowCount(), 2);
  // No folder exists for this day, so both lists must be emptied and not keep the entries of the
  // day before.
  date->setDate(QDate(2013, 1, 6));
  EXPECT_TRUE(Entries(&dlg, D::IDC_COMBO_SVR_NAME).isEmpty());
  EXPECT_TRUE(Entries(&dlg, D::IDC_COMBO_CHANNEL).isEmpty());
  // With no server or channel to search, OnFind clears the old rows instead of leaving them.
  dlg.OnFind();
  EXPECT_EQ(FileList(dlg)->rowCount(), 0);
  // The other disk has no tree.
  static_cast<QComboBox*>(ui_common::GetDlgItem(&dlg, D::IDC_COMBO_DISK))->setCurrentIndex(1);
  // This day does exist on C, so an empty server list shows that the folder is looked up on the
  // selected disk E.
  date->setDate(QDate(2013, 1, 5));
  EXPECT_TRUE(Entries(&dlg, D::IDC_COMBO_SVR_NAME).isEmpty());
}

TEST_F(RevueDlgTest, FindListsTheSelectedRecordType) {
  WriteResources();
  WriteTree();
  D dlg(RealPlayer());
  dlg.OnFind();
  // The folder is kept in drive letter form with a closing backslash, although the files lie under
  // disks/c on the host.
  EXPECT_EQ(dlg.RecordFolder(), "C:\\_VIDEO_BACKUP_\\" + today_ + "\\Shop\\CH01\\");
  QTableWidget* list = FileList(dlg);
  ASSERT_EQ(list->rowCount(), 2);
  QStringList names = {list->item(0, 0)->text(), list->item(1, 0)->text()};
  names.sort();
  EXPECT_EQ(names[0].toStdString(), today_ + "083000-" + today_ + "083002-1.mp4");
  EXPECT_TRUE(list->item(0, 1)->text().endsWith(" MB"));
  SelectRecordType(dlg, 1);
  dlg.OnFind();
  ASSERT_EQ(list->rowCount(), 1);
  // The times are cut from the file name: the 14 digits before the dash are the start, those after
  // it up to the next dash the end.
  EXPECT_EQ(list->item(0, 2)->text().toStdString(), today_ + "090000");
  EXPECT_EQ(list->item(0, 3)->text().toStdString(), today_ + "090002");
  ui_common::testing::SaveScreenshot(dlg.grab().toImage(), "revue_found");
}

TEST_F(RevueDlgTest, DoubleClickPlaysFramesIntoTheDisplayUntilTheEnd) {
  WriteResources();
  WriteTree();
  // At the usual 1000 ms the timer would tick about twice during this 2 s recording. At 50 ms the
  // slider moves early and the end is noticed soon.
  D dlg(RealPlayer(), RevueTiming{.positionTimerMs = 50});
  dlg.show();
  SelectRecordType(dlg, 1);
  dlg.OnFind();
  ASSERT_EQ(FileList(dlg)->rowCount(), 1);
  // A real double click on the row.
  QTableWidget* list = FileList(dlg);
  const QPoint at = list->visualItemRect(list->item(0, 0)).center();
  // Mouse events for a table go to its viewport, with positions relative to it. Press and release
  // come first, as with a real mouse, so the row is selected when the double click arrives.
  QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QMouseEvent twice(QEvent::MouseButtonDblClick, at, list->viewport()->mapToGlobal(at),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &press);
  QApplication::sendEvent(list->viewport(), &release);
  QApplication::sendEvent(list->viewport(), &twice);

  EXPECT_EQ(dlg.Player().Kind(), PlayerKind::NVPlayM4);
  EXPECT_EQ(dlg.TotalTimeMs(), 2000u);
  ASSERT_TRUE(dlg.IsPlaying());
  ASSERT_TRUE(WaitUntil([&] { return dlg.Display()->FramesDrawn() >= 10; }));
  const QImage frame = dlg.Display()->CurrentFrame();
  EXPECT_EQ(frame.size(), QSize(160, 120));
  // The recording was written with colour 0x00FF00. The bounds ask for a clearly green centre
  // pixel and leave room for inexact colours.
  EXPECT_GT(qGreen(frame.pixel(80, 60)), 200);
  EXPECT_LT(qRed(frame.pixel(80, 60)), 60);
  auto* slider = static_cast<QSlider*>(ui_common::GetDlgItem(&dlg, D::IDC_SLIDER_POS));
  ASSERT_TRUE(WaitUntil([&] { return slider->value() > 0; }));
  QApplication::processEvents();
  ui_common::testing::SaveScreenshot(dlg.grab().toImage(), "revue_playing");

  // The timer stops the file once the whole of it has been played.
  ASSERT_TRUE(WaitUntil([&] { return !dlg.IsPlaying(); }));
  EXPECT_EQ(slider->value(), 0);
  EXPECT_EQ(dlg.Player().State(), PlayerState::Closed);
  // The display counts from its creation and this was its first file. 50 frames over 2000 ms is 25
  // a second, so none was dropped before the timer stopped the file.
  EXPECT_EQ(dlg.Display()->FramesDrawn(), 50);
}

TEST_F(RevueDlgTest, EachMarkPlaysThroughItsOwnLibrary) {
  WriteResources();
  struct Case {
    std::string mark;
    PlayerKind kind;
  };
  const Case cases[] = {{players::testing::PlayCtrlMark(), PlayerKind::PlayCtrl},
                        {players::testing::DhPlayMark(), PlayerKind::DhPlay},
                        {players::testing::NVPlayM4Mark(), PlayerKind::NVPlayM4},
                        {players::testing::Mp4PlayMark(), PlayerKind::Mp4Play}};
  const std::string channel = Channel(today_, "Shop", "CH01");
  // One dialog plays all four files, so the test also covers changing from one library to the
  // next.
  D dlg(RealPlayer());
  for (const Case& c : cases) {
    std::filesystem::remove_all(channel);
    std::filesystem::create_directories(channel);
    // The name needs its -1 ending to be found under record type index 0; the parts for the times
    // may be anything.
    ASSERT_TRUE(players::testing::WriteRecording(channel + "a-b-1.mp4", c.mark));
    dlg.OnFind();
    ASSERT_EQ(FileList(dlg)->rowCount(), 1);
    // The frame counter runs on from file to file, so new frames are recognised by comparing with
    // the count taken before playing.
    const int drawn = dlg.Display()->FramesDrawn();
    Play(dlg, 0);
    EXPECT_EQ(dlg.Player().Kind(), c.kind);
    EXPECT_TRUE(dlg.IsPlaying()) << static_cast<int>(c.kind);
    EXPECT_TRUE(WaitUntil([&] { return dlg.Display()->FramesDrawn() > drawn; }))
        << static_cast<int>(c.kind);
    dlg.OnStop();
  }
}

TEST_F(RevueDlgTest, APlainMp4PieceOfAStandardRecorderPlaysThroughTheMp4Library) {
  WriteResources();
  // 3 s of H.264 at 10 frames a second as the ONVIF backup writes it.
  const auto clip = onvif::testing::EncodeClip(30, 10, 10, 320, 240);
  const auto piece = onvif::testing::FragmentedMp4Of(clip);
  ASSERT_GT(piece.size(), 8u);
  // An MP4 file starts with a four-byte box size followed by the box type, so "ftyp" is at bytes 4
  // to 7. There is no recorder's mark in front of it.
  ASSERT_EQ(std::string(piece.begin() + 4, piece.begin() + 8), "ftyp");
  const std::string channel = Channel(today_, "Depot", "Yard");
  program_.Write("disks/c/_VIDEO_BACKUP_/" + today_ + "/Depot/Yard/" + today_ + "100000-" + today_ +
                     "100003-1.mp4",
                 std::string(piece.begin(), piece.end()));
  D dlg(RealPlayer(), RevueTiming{.positionTimerMs = 50});
  dlg.show();
  dlg.OnFind();
  ASSERT_EQ(FileList(dlg)->rowCount(), 1);
  Play(dlg, 0);
  EXPECT_EQ(dlg.Player().Kind(), PlayerKind::Mp4Play);
  ASSERT_TRUE(dlg.IsPlaying());
  // 30 frames at 10 a second make 3000 ms.
  EXPECT_EQ(dlg.TotalTimeMs(), 3000u);
  ASSERT_TRUE(WaitUntil([&] { return dlg.Display()->FramesDrawn() >= 10; }));
  EXPECT_EQ(dlg.Display()->CurrentFrame().size(), QSize(320, 240));
  QApplication::processEvents();
  ui_common::testing::SaveScreenshot(dlg.grab().toImage(), "revue_onvif_piece");
  ASSERT_TRUE(WaitUntil([&] { return !dlg.IsPlaying(); }));
  EXPECT_EQ(dlg.Display()->FramesDrawn(), 30);
}

TEST_F(RevueDlgTest, AFileNoLibraryCanPlayStopsTheOldOneAndPlaysNothing) {
  WriteResources();
  WriteTree();
  D dlg(RealPlayer());
  dlg.OnFind();
  QTableWidget* list = FileList(dlg);
  int playable = -1, junk = -1;
  // Two rows are expected, and directory order may put either first, so each row is told apart by
  // its start time.
  for (int row = 0; row < list->rowCount(); ++row) {
    (list->item(row, 0)->text().contains("083000-") ? playable : junk) = row;
  }
  Play(dlg, playable);
  ASSERT_TRUE(dlg.IsPlaying());
  EXPECT_EQ(dlg.Player().Kind(), PlayerKind::PlayCtrl);
  ASSERT_TRUE(WaitUntil([&] { return dlg.Display()->FramesDrawn() > 0; }));
  // DAHUA marks a file whose stream the library cannot read.
  Play(dlg, junk);
  EXPECT_EQ(dlg.Player().Kind(), PlayerKind::DhPlay);
  EXPECT_FALSE(dlg.IsPlaying());
  // The old file was stopped before the new one was tried, and the refused file was not opened, so
  // no file is open now.
  EXPECT_EQ(dlg.Player().State(), PlayerState::Idle);  // refused
  // The old file's picture does not stay as if it were the new one's.
  EXPECT_TRUE(dlg.Display()->CurrentFrame().isNull());

  // A file that cannot be read leaves the playing file alone.
  Play(dlg, playable);
  ASSERT_TRUE(dlg.IsPlaying());
  // The row stays in the list because no new search is run, so the next double click names a file
  // that is gone. Being unable to read it must be noticed before the playing file is stopped.
  std::filesystem::remove(program_.Sub("disks/c/_VIDEO_BACKUP_/" + today_ + "/Shop/CH01/" +
                                       list->item(junk, 0)->text().toStdString()));
  Play(dlg, junk);
  EXPECT_TRUE(dlg.IsPlaying());
  EXPECT_EQ(dlg.Player().Kind(), PlayerKind::PlayCtrl);
  // Nothing selected: nothing happens.
  list->clearSelection();
  dlg.OnDblclkFileList();
  EXPECT_TRUE(dlg.IsPlaying());
  dlg.OnStop();
}

TEST_F(RevueDlgTest, ANamedPipeUnderARecordingNameIsNotOpened) {
  WriteResources();
  WriteTree();
  const std::string pipe =
      Channel(today_, "Shop", "CH01") + today_ + "120000-" + today_ + "120100-1.mp4";
  // Opening a pipe for reading normally blocks until something opens it for writing, which would
  // freeze the window.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  D dlg(RealPlayer());
  dlg.OnFind();
  QTableWidget* list = FileList(dlg);
  int playable = -1, fifo = -1;
  for (int row = 0; row < list->rowCount(); ++row) {
    const QString name = list->item(row, 0)->text();
    if (name.contains("083000-")) playable = row;
    if (name.contains("120000-")) fifo = row;
  }
  // The search does list the pipe, since its name fits, so the refusal has to come when the row is
  // played.
  ASSERT_GE(fifo, 0);
  Play(dlg, playable);
  ASSERT_TRUE(dlg.IsPlaying());

  // Should the window wait for a writer, one comes after 10 s and the test fails.
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false, rescued = false;
  // A separate thread is needed because a blocking open would hold up this one inside Play, where
  // it could no longer help itself.
  std::thread rescue([&] {
    std::unique_lock lock(mutex);
    // The condition is checked under the lock, so a wakeup without cause does not end the wait,
    // and a notification sent before the wait began is not missed.
    if (returned.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
    rescued = true;
    // With O_NONBLOCK this open fails at once when nobody is reading, so the helper cannot get
    // stuck. If the window is waiting, the open and close release it with an end of file.
    const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  });
  Play(dlg, fifo);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  returned.notify_all();
  // The join comes before rescued is read, so that read needs no lock, and the thread is finished
  // before the locals it refers to go away.
  rescue.join();
  EXPECT_FALSE(rescued) << "the window waited on the pipe";
  EXPECT_TRUE(dlg.IsPlaying());
  EXPECT_EQ(dlg.Player().Kind(), PlayerKind::PlayCtrl);
  dlg.OnStop();
}

TEST_F(RevueDlgTest, PlayWithNothingOpenPlaysNothingUntilTheNextDoubleClick) {
  WriteResources();
  WriteTree();
  D dlg(RealPlayer());
  dlg.OnFind();
  QTableWidget* list = FileList(dlg);
  int playable = -1;
  for (int row = 0; row < list->rowCount(); ++row) {
    if (list->item(row, 0)->text().contains("083000-")) playable = row;
  }
  // Gives the dialog up to 200 ms of events, so a wrongly started playback has a chance to show
  // itself. The state is compared with Open because it may be Idle before the first file and
  // Closed after a stop.
  auto playNothing = [&] {
    const int drawn = dlg.Display()->FramesDrawn();
    dlg.OnPlay();
    QApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_FALSE(dlg.IsPlaying());
    EXPECT_NE(dlg.Player().State(), PlayerState::Open);
    EXPECT_EQ(dlg.Display()->FramesDrawn(), drawn);
  };
  // Selected, never opened: Play resumes nothing.
  list->selectRow(playable);
  playNothing();
  dlg.OnDblclkFileList();
  ASSERT_TRUE(dlg.IsPlaying());
  ASSERT_TRUE(WaitUntil([&] { return dlg.Display()->FramesDrawn() > 0; }));
  // Stopped, still selected: the next double click plays it again.
  dlg.OnStop();
  playNothing();
  const int drawn = dlg.Display()->FramesDrawn();
  // The selection survived OnStop, so the handler finds the same row again without a new search.
  dlg.OnDblclkFileList();
  ASSERT_TRUE(dlg.IsPlaying());
  ASSERT_TRUE(WaitUntil([&] { return dlg.Display()->FramesDrawn() > drawn; }));
  dlg.OnStop();
}

// Pieces cut from simulated recorders' videos, as the engine backs them up:
// each plays from its first key frame and shows its own recorder, channel
// and time.
TEST_F(RevueDlgTest, SimulatedPiecesShowTheirRecorderChannelAndTime) {
  WriteResources();
  const std::int64_t day = platform::DaysFromCivil(2026, 12, 17) * 86400;
  const struct {
    const char* recorder;
    int channel;
    std::string mark;
    // start is the beginning of the whole video in seconds; s and e are offsets into it. The first
    // piece runs from 95 to 185, which is 90 s, and the second from 600 to 640, which is 40 s.
    std::int64_t start, s, e;
    const char* name;
  } cases[] = {
      {"Front gate", 1, "IMKH", day + std::int64_t{8} * 3600, 95, 185, "front_gate"},
      {"Yard", 3, "DAHUA", day + std::int64_t{13} * 3600 + 1800, 600, 640, "yard"},
  };
  const std::string channel = Channel(today_, "Shop", "CH01");
  D dlg(RealPlayer(), RevueTiming{.positionTimerMs = 50});
  dlg.show();
  QImage firsts[2];
  int i = 0;
  for (const auto& c : cases) {
    const auto start = platform::CivilFromSeconds(c.start);
    // Each video is 900 s long, so both pairs of offsets lie inside it.
    const auto end = platform::CivilFromSeconds(c.start + 900);
    const auto file = recorder_sim::MakeVideoFile(c.recorder, c.channel, 2, start, end, c.mark);
    const auto bytes = recorder_sim::ExpectedPlaybackBytes(file, c.s, c.e);
    ASSERT_TRUE(bytes);
    // This removes the channel folder itself; the Write below has to create it again along with
    // the file.
    std::filesystem::remove_all(channel);
    program_.Write("disks/c/_VIDEO_BACKUP_/" + today_ + "/Shop/CH01/a-b-1.mp4",
                   std::string(bytes->begin(), bytes->end()));
    dlg.OnFind();
    ASSERT_EQ(FileList(dlg)->rowCount(), 1);
    const int drawn = dlg.Display()->FramesDrawn();
    Play(dlg, 0);
    ASSERT_TRUE(dlg.IsPlaying()) << c.name;
    // The piece is as long as asked for, plus at most one key frame interval
    // before its start.
    EXPECT_GE(dlg.TotalTimeMs(), static_cast<std::uint32_t>(c.e - c.s) * 1000);
    // The two extra seconds allow for the key frame before the start: the 90 s piece may report
    // from 90000 to 92000 ms.
    EXPECT_LE(dlg.TotalTimeMs(), static_cast<std::uint32_t>(c.e - c.s + 2) * 1000);
    ASSERT_TRUE(WaitUntil([&] { return dlg.Display()->FramesDrawn() > drawn; }));
    // Pausing holds the picture still, so the frame that is compared and the one in the screenshot
    // are not overtaken by later ones.
    dlg.OnPause();
    firsts[i] = dlg.Display()->CurrentFrame();
    EXPECT_EQ(firsts[i].size(), QSize(recorder_sim::kVideoWidth, recorder_sim::kVideoHeight));
    QApplication::processEvents();
    ui_common::testing::SaveScreenshot(dlg.grab().toImage(),
                                       QStringLiteral("revue_demo_piece_") + c.name);
    dlg.OnStop();
    ++i;
  }
  // Different recordings, different pictures.
  EXPECT_NE(firsts[0], firsts[1]);
}

TEST_F(RevueDlgTest, AFileThatCannotBePlayedSaysSoInTheDisplay) {
  WriteResources();
  const std::string channel = Channel(today_, "Shop", "CH01");
  // The first file gives no way to choose a library; the second chooses one that finds no stream.
  // The display has to tell these two failures apart.
  const struct {
    std::string bytes;
    const char* says;
  } cases[] = {
      {std::string(3000, '\x11'), "no format mark"},
      {"DAHUA" + std::string(3000, '\x33'), "no video stream"},
  };
  D dlg(RealPlayer());
  dlg.show();
  for (const auto& c : cases) {
    std::filesystem::remove_all(channel);
    program_.Write("disks/c/_VIDEO_BACKUP_/" + today_ + "/Shop/CH01/a-b-1.mp4", c.bytes);
    dlg.OnFind();
    ASSERT_EQ(FileList(dlg)->rowCount(), 1);
    Play(dlg, 0);
    EXPECT_FALSE(dlg.IsPlaying());
    EXPECT_TRUE(dlg.Display()->Message().contains(QLatin1String(c.says))) << c.says;
  }
  QApplication::processEvents();
  ui_common::testing::SaveScreenshot(dlg.grab().toImage(), "revue_demo_piece_unplayable");
  // A missing library is named.
  auto tables = CPlayerLibraries::Tables{};
  // Empty tables stand for libraries that could not be loaded. The file on disk is still the DAHUA
  // one from the last round, which is why the message must name dhplay.
  D without(std::make_unique<CPlayer>(std::make_unique<CPlayerLibraries>(tables)));
  without.OnFind();
  ASSERT_EQ(FileList(without)->rowCount(), 1);
  Play(without, 0);
  EXPECT_TRUE(without.Display()->Message().contains(QLatin1String("dhplay")))
      << without.Display()->Message().toStdString();
  // The next file that plays takes the message away.
  ASSERT_TRUE(
      players::testing::WriteRecording(channel + "a-b-1.mp4", players::testing::PlayCtrlMark()));
  // No new search is needed: the row of the last OnFind still names a-b-1.mp4, whose contents have
  // just been replaced.
  Play(dlg, 0);
  EXPECT_TRUE(dlg.IsPlaying());
  EXPECT_TRUE(dlg.Display()->Message().isEmpty());
  dlg.OnStop();
}

// A library that records its calls, for the exact arithmetic of a
// half-hour recording.
std::vector<std::string> g_calls;
// The test sets this to pretend that playback has got so far, in milliseconds. It is global
// because the library's functions below capture nothing.
platform::DWORD g_played = 0;

// Opening and stopping succeed without being logged, so the expected lists hold just playing,
// pausing, seeking and speed changes. The port is written into most entries to show which one the
// player used.
PlayerFunctions RecordingLibrary() {
  PlayerFunctions f;
  f.openFile = [](platform::LONG, const char*) -> platform::BOOL { return 1; };
  f.play = [](platform::LONG port, platform::HWND) -> platform::BOOL {
    g_calls.push_back("Play(" + std::to_string(port) + ")");
    return 1;
  };
  f.pause = [](platform::LONG port, platform::DWORD pause) -> platform::BOOL {
    g_calls.push_back("Pause(" + std::to_string(port) + "," + std::to_string(pause) + ")");
    return 1;
  };
  f.stop = [](platform::LONG) -> platform::BOOL { return 1; };
  // The length is in seconds: 1800 becomes the 1800000 ms that the dialog reports.
  f.getFileTime = [](platform::LONG) -> platform::DWORD { return 1800; };
  f.getPlayedTimeEx = [](platform::LONG) -> platform::DWORD { return g_played; };
  f.setPlayedTimeEx = [](platform::LONG port, platform::DWORD ms) -> platform::BOOL {
    g_calls.push_back("Seek(" + std::to_string(port) + "," + std::to_string(ms) + ")");
    return 1;
  };
  // Held at one half, so the file does not look finished when the timer handler runs.
  f.getPlayPos = [](platform::LONG) -> float { return 0.5f; };
  f.fast = [](platform::LONG) -> platform::BOOL {
    g_calls.push_back("Fast");
    return 1;
  };
  return f;
}

TEST_F(RevueDlgTest, SliderTimerAndButtonsOnAHalfHourRecording) {
  WriteResources();
  // The mark alone is enough here, because the recording library accepts any file. It selects the
  // first table, which is the one filled below.
  program_.Write("disks/c/_VIDEO_BACKUP_/" + today_ + "/Shop/CH01/a-b-1.mp4", "IMKH");
  CPlayerLibraries::Tables tables;
  tables[0] = RecordingLibrary();
  D dlg(std::make_unique<CPlayer>(std::make_unique<CPlayerLibraries>(tables)));
  dlg.show();
  dlg.OnFind();
  g_calls.clear();
  Play(dlg, 0);
  EXPECT_EQ(dlg.TotalTimeMs(), 1800000u);
  ASSERT_TRUE(dlg.IsPlaying());
  auto* slider = static_cast<CPositionSlider*>(ui_common::GetDlgItem(&dlg, D::IDC_SLIDER_POS));
  g_played = 90000;
  dlg.OnTimer();
  // 90000 of 1800000 ms is 5 percent. A slider fed from the play position of 0.5 would show 50.
  EXPECT_EQ(slider->value(), 5);
  EXPECT_TRUE(dlg.IsPlaying());

  // Keyboard movement does not seek; a click does, when the mouse lets go.
  slider->setFocus();
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(slider, &right);
  // The key moves the slider from 5 to 6, and the call list further down has no seek for it.
  EXPECT_EQ(slider->value(), 6);
  slider->setValue(50);
  const QPoint at(2, slider->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, slider->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, slider->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &press);
  // How far a click pages is left to the slider, so the value is read back. One step is 18000 ms;
  // a slider at 40 would have to seek to 720000.
  const int clicked = slider->value();  // a click on the channel pages towards it
  QApplication::sendEvent(slider, &release);

  dlg.OnPause();
  dlg.OnPause();
  dlg.OnPlay();
  dlg.OnFast();
  // Pausing twice sends 1 both times, so the button does not toggle. Resuming has to release the
  // pause with 0 before it plays, and all of that comes ahead of Fast.
  EXPECT_THAT(g_calls, ElementsAre("Play(1)", "Seek(1," + std::to_string(clicked * 18000) + ")",
                                   "Pause(1,1)", "Pause(1,1)", "Pause(1,0)", "Play(1)", "Fast"));
  g_calls.clear();
  // Setting the value does not seek by itself; the handler reads it and seeks to 50 times 18000,
  // which is 900000 ms. The test runs no event loop in between, so a timer tick cannot move the
  // slider first.
  slider->setValue(50);
  dlg.OnReleasedCaptureSlider();
  EXPECT_THAT(g_calls, ElementsAre("Seek(1,900000)"));
  dlg.OnStop();
}

}  // namespace
}  // namespace player
