// The playback program's main window (dialog 102): the archive search in
// the upper half, the display, position slider and transport buttons in the
// lower right. Decisions live in plain functions (archive_search.h,
// playback_math.h, player.h); this class wires them to the controls.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

#include "player/offsite_archive.h"
#include "player/player.h"
#include "program_folder/ini_resources.h"

class QComboBox;
class QDateEdit;
class QTableWidget;

namespace ui_common {
class CSkinButton;
}

namespace player {

class CDisplayWnd;
class CPositionSlider;

struct RevueTiming {
  int positionTimerMs = 1000;  // timer 2011
};

class CRevueDlg : public QDialog {
  Q_OBJECT

 public:
  enum ControlId : int {
    IDD = 102,
    IDC_COMBO_RECORD_TYPE = 1000,
    IDC_COMBO_SVR_NAME = 1001,
    IDC_DATE_START = 1002,
    IDC_TIME_START = 1003,
    IDC_DATE_END = 1004,
    IDC_TIME_END = 1005,
    IDC_COMBO_DISK = 1006,
    IDC_LIST_FILE = 1007,
    IDC_COMBO_CHANNEL = 1008,
    IDC_STATIC_DISPLAY = 1009,
    IDC_BUTTON_FIND = 1010,
    IDC_SLIDER_POS = 1011,
    IDC_BUTTON_STOP = 1013,
    IDC_DATE_SEARCH = 1014,
    IDC_BUTTON_PRE_FRAME = 1015,
    IDC_BUTTON_NEXT_FRAME = 1016,
    IDC_BUTTON_SLOW = 1017,
    IDC_BUTTON_FAST = 1018,
    IDC_BUTTON_PLAY = 1019,
    IDC_BUTTON_PAUSE = 1020,
    IDC_STATIC_DISK = 1021,
    IDC_STATIC_SVR_NAME = 1022,
    IDC_STATIC_CHANNEL = 1023,
    IDC_STATIC_RECORD_TYPE = 1024,
    IDC_STATIC_SEARCH_DATE = 1025,
    IDC_STATIC_START_TIME = 1026,
    IDC_STATIC_END_TIME = 1027,
  };
  static constexpr int kPositionTimerId = 2011;
  static constexpr unsigned kAboutCommand = 0x0010;

  // Builds the window and runs its initialisation. Without a player, one is
  // made that loads the player libraries from the program folder.
  explicit CRevueDlg(std::unique_ptr<CPlayer> player = nullptr, RevueTiming timing = {},
                     QWidget* parent = nullptr);
  ~CRevueDlg() override;

  // Handlers, called by the controls' signals (and directly by tests).
  void OnSysCommand(unsigned id);
  void FillDisks();
  void FillServers();
  void FillChannels();
  void OnFind();
  void OnDblclkFileList();
  void OnPlay();
  void OnPause();
  void OnStop();
  void OnFast();
  void OnSlow();
  void OnNextFrame();
  void OnPreFrame();
  void OnReleasedCaptureSlider();
  void OnTimer();

  // The offsite bucket offered beside the disks (made from the engine's
  // configuration when its copy is on; tests give their own). Refills the
  // disk list.
  void SetOffsiteArchive(std::unique_ptr<OffsiteArchive> archive);
  // The disk list's entry for the bucket.
  static constexpr const char* kOffsiteDisk = "*offsite*";

  const std::string& RecordFolder() const { return recordFolder_; }
  std::uint32_t TotalTimeMs() const { return totalTimeMs_; }
  bool IsPlaying() const { return positionTimer_.isActive(); }
  CPlayer& Player() { return *player_; }
  CDisplayWnd* Display() const { return display_; }
  const program_folder::WindowColors& Colors() const { return colors_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void CreateControls();
  void OnInitDialog();
  void ApplyResources();
  void FillRecordTypes();
  void SetUpFileListColumns();
  void StopPlayback();
  void ExplainUnplayable(PlayerKind marked, bool opened);
  // The selected entry's folder name as stored on disk; empty when none.
  std::string SelectedName(const QComboBox* list) const;
  std::string SearchDay() const;
  bool OffsiteSelected() const;
  void FindOffsite();

  QComboBox* diskList_ = nullptr;
  QComboBox* serverList_ = nullptr;
  QComboBox* channelList_ = nullptr;
  QComboBox* recordTypeList_ = nullptr;
  QDateEdit* searchDate_ = nullptr;
  QTableWidget* fileList_ = nullptr;
  CDisplayWnd* display_ = nullptr;
  CPositionSlider* slider_ = nullptr;

  program_folder::WindowColors colors_{};
  std::string recordFolder_;
  std::unique_ptr<CPlayer> player_;
  std::unique_ptr<OffsiteArchive> offsite_;
  bool foundOffsite_ = false;  // the file list holds recordings of the bucket
  std::uint32_t totalTimeMs_ = 0;
  RevueTiming timing_;
  QTimer positionTimer_;
};

}  // namespace player
