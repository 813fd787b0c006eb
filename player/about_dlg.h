// The about box (dialog 100): the program icon, the version line and OK.
#pragma once

#include <QDialog>

namespace player {

class CAboutDlg : public QDialog {
 public:
  enum { IDD = 100 };
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace player
