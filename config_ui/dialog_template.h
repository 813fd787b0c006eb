// Builds a window's controls from its template: positions in dialog units,
// converted with the template font's base units, each control carrying its
// numeric id.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QString>

#include "program_folder/ini_resources.h"
#include "ui_common/dialog_units.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QCheckBox;

namespace ui_common {
class CSkinButton;
}

namespace config_ui {

QColor ToQColor(program_folder::COLORREF color);

class DialogTemplate {
 public:
  // Sets the template font on dialog and sizes it to width x height units.
  DialogTemplate(QWidget* dialog, int pointSize, int width, int height);

  QRect Rect(int x, int y, int w, int h) const;

  QLabel* Static(int id, int x, int y, int w, int h, const QString& text,
                 Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop);
  ui_common::CSkinButton* Button(int id, int x, int y, int w, int h, const QString& text);
  QLineEdit* Edit(int id, int x, int y, int w, int h);
  // h is the height of the opened list; the closed box keeps one line.
  QComboBox* DropList(int id, int x, int y, int w, int h);
  QDateEdit* DatePicker(int id, int x, int y, int w, int h);
  QCheckBox* CheckBox(int id, int x, int y, int w, int h, const QString& text);
  // Any other control, created by the caller.
  void Place(QWidget* control, int id, int x, int y, int w, int h);

 private:
  QWidget* dialog_;
  ui_common::DialogBaseUnits base_;
};

// A dialog whose whole client area is one colour; its static texts are
// drawn on it with a transparent background, disabled texts in grey.
class SkinnedDialog : public QDialog {
 public:
  explicit SkinnedDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
  void SetBackgroundColor(program_folder::COLORREF color);
  program_folder::COLORREF BackgroundColor() const { return background_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  program_folder::COLORREF background_ = 0;
};

// Message boxes with an OK button only and no title of their own. Tests
// replace the presenter to see the texts without a modal loop.
using TipPresenter = void (*)(QWidget* parent, const QString& text);
void ShowTip(QWidget* parent, const QString& text);
// Returns the previous presenter; null restores the message box.
TipPresenter SetTipPresenter(TipPresenter presenter);

}  // namespace config_ui
