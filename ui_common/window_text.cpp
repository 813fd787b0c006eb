/*
 * Converts byte strings to and from QString and reads or writes the text a widget displays. Ini
 * text is decoded as UTF-8, while engine text passes through the system code page in both
 * directions. SetTextFromIni chains the ini lookup, the UTF-8 decoding and SetWindowText.
 */
#include "ui_common/window_text.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "platform/code_page.h"
#include "program_folder/ini_resources.h"

namespace ui_common {

QString ResourceText(std::string_view utf8) {
  // The explicit length matters because a string_view need not end in a null byte.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString FromEngineText(std::string_view text) {
  return QString::fromStdString(platform::SystemCodePageToUtf8(text));
}

std::string ToEngineText(const QString& text) {
  // toStdString yields UTF-8, which is the input the code page conversion expects.
  return platform::Utf8ToSystemCodePage(text.toStdString());
}

void SetWindowText(QWidget* control, const QString& text) {
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
  } else {
    control->setWindowTitle(text);
  }
}

QString GetWindowText(const QWidget* control) {
  // Keep these cases matched with SetWindowText, or a text set on a control will not read back.
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  if (auto* group = qobject_cast<const QGroupBox*>(control)) return group->title();
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  return control->windowTitle();
}

void SetTextFromIni(QWidget* control, std::string_view section, std::string_view key,
                    std::string_view file, std::string_view defaultText) {
  // SetWindowText has no null check of its own: a null control fails every cast and reaches the
  // setWindowTitle call.
  if (control == nullptr) return;
  SetWindowText(control,
                ResourceText(program_folder::ReadIniText(section, key, file, defaultText)));
}

}  // namespace ui_common
