// The about box (dialog 100): the program icon, the version line and OK.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

namespace player {

// Whether font itself (not a fallback) draws every character of text.
bool FontHasGlyphs(const QFont& font, const QString& text);
// The dialog font, or where it lacks the box's Chinese characters an
// installed font that has them.
QFont AboutFont(int pointSize);

class CAboutDlg : public QDialog {
 public:
  enum { IDD = 100 };
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace player
