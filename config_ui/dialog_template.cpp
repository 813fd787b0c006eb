/*
 * Builds a window's controls at positions given in dialog units, and adds a one-colour dialog and
 * an OK-only message box. The DialogTemplate constructor fixes the font and base units first; the
 * control methods then create a child of the dialog and pass it to Place, which converts the
 * position through Rect. Qt deletes the children with their dialog, so callers only borrow the
 * returned pointers. ShowTip goes through one global function pointer that SetTipPresenter
 * exchanges.
 */
#include "config_ui/dialog_template.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>

#include "ui_common/control_ids.h"
#include "ui_common/skin_button.h"

namespace config_ui {

namespace {

// The system's colour of disabled texts.
const QColor kGrayText(109, 109, 109);

}  // namespace

// COLORREF keeps red in the lowest byte, where Qt's packed colour keeps blue, so the channels are
// taken out one by one: 0x000000FF becomes QColor(255, 0, 0).
QColor ToQColor(program_folder::COLORREF color) {
  return QColor(program_folder::GetRValue(color), program_folder::GetGValue(color),
                program_folder::GetBValue(color));
}

DialogTemplate::DialogTemplate(QWidget* dialog, int pointSize, int width, int height)
    : dialog_(dialog) {
  const QFont font = ui_common::DialogTemplateFont(pointSize);
  dialog_->setFont(font);
  // Must precede the resize, since both conversions there read base_.
  base_ = ui_common::BaseUnitsOf(font);
  dialog_->resize(ui_common::DialogUnitsToPixelsX(width, base_),
                  ui_common::DialogUnitsToPixelsY(height, base_));
}

QRect DialogTemplate::Rect(int x, int y, int w, int h) const {
  return ui_common::DialogUnitsToPixels(x, y, w, h, base_);
}

// setGeometry counts from the parent's corner, so a control made by the caller must already be a
// child of the dialog for its template position to hold.
void DialogTemplate::Place(QWidget* control, int id, int x, int y, int w, int h) {
  ui_common::SetControlId(control, id);
  control->setGeometry(Rect(x, y, w, h));
}

QLabel* DialogTemplate::Static(int id, int x, int y, int w, int h, const QString& text,
                               Qt::Alignment align) {
  auto* label = new QLabel(text, dialog_);
  label->setAlignment(align);
  // QLabel would otherwise guess the format and could read a text that looks like HTML as markup.
  label->setTextFormat(Qt::PlainText);
  Place(label, id, x, y, w, h);
  return label;
}

ui_common::CSkinButton* DialogTemplate::Button(int id, int x, int y, int w, int h,
                                               const QString& text) {
  auto* button = new ui_common::CSkinButton(text, dialog_);
  // Keys are the dialog's business: no button answers Enter by itself.
  button->setAutoDefault(false);
  button->setDefault(false);
  Place(button, id, x, y, w, h);
  return button;
}

QLineEdit* DialogTemplate::Edit(int id, int x, int y, int w, int h) {
  auto* edit = new QLineEdit(dialog_);
  Place(edit, id, x, y, w, h);
  return edit;
}

QComboBox* DialogTemplate::DropList(int id, int x, int y, int w, int h) {
  auto* combo = new QComboBox(dialog_);
  // Ten units of h count as one row, with four rows as the minimum: h = 100 allows 10 rows, h = 30
  // gives 3 and is raised to 4.
  combo->setMaxVisibleItems(qMax(4, h / 10));
  Place(combo, id, x, y, w, qMin(h, 12));
  return combo;
}

QDateEdit* DialogTemplate::DatePicker(int id, int x, int y, int w, int h) {
  auto* picker = new QDateEdit(dialog_);
  picker->setCalendarPopup(true);
  picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  Place(picker, id, x, y, w, h);
  return picker;
}

QCheckBox* DialogTemplate::CheckBox(int id, int x, int y, int w, int h, const QString& text) {
  auto* box = new QCheckBox(text, dialog_);
  // The text stands left of the box, close to it: the toolkit's wider gap
  // would cut wide letters off in the template's narrow boxes.
  box->setLayoutDirection(Qt::RightToLeft);
  // A style sheet replaces the inherited disabled colour; it is restated.
  box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 1px; } QCheckBox:disabled { color: %1; }")
                         .arg(kGrayText.name()));
  Place(box, id, x, y, w, h);
  return box;
}

SkinnedDialog::SkinnedDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  // Disabled texts in the system's grey: the toolkit's own pale grey is
  // unreadable on the skinned backgrounds.
  QPalette palette = this->palette();
  // Only the Disabled group changes; enabled controls keep the inherited colours.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, kGrayText);
  }
  setPalette(palette);
}

void SkinnedDialog::SetBackgroundColor(program_folder::COLORREF color) {
  background_ = color;
  // Only schedules the repaint; the new colour appears once the event loop delivers the paint
  // event.
  update();
}

void SkinnedDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(background_));
}

namespace {

// Has the signature of TipPresenter so that ShowTip can use it as the default. exec returns only
// after the box is closed.
void MessageBoxTip(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
  box.exec();
}

TipPresenter g_tipPresenter = nullptr;

}  // namespace

void ShowTip(QWidget* parent, const QString& text) {
  (g_tipPresenter != nullptr ? g_tipPresenter : MessageBoxTip)(parent, text);
}

// The returned value can be passed back later to undo the change, even when it is null.
TipPresenter SetTipPresenter(TipPresenter presenter) {
  const TipPresenter previous = g_tipPresenter;
  g_tipPresenter = presenter;
  return previous;
}

}  // namespace config_ui
