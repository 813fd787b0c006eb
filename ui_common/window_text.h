// Window texts: the text lookup each window runs at its initialisation,
// from TextRes.ini into the control's window text.
#pragma once

#include <QString>
#include <string>
#include <string_view>

class QWidget;

namespace ui_common {

// The two kinds of text the windows show. The language files are UTF-8.
// The engine's own strings (server, channel and file names, log rows,
// fields of the records) are bytes of the system code page, both ways.
QString ResourceText(std::string_view utf8);
QString FromEngineText(std::string_view text);
std::string ToEngineText(const QString& text);

// The control's window text: a button's or label's text, a group box's
// title, a line edit's contents, a top-level window's title.
void SetWindowText(QWidget* control, const QString& text);
QString GetWindowText(const QWidget* control);

// Reads key from section of file (100-character buffer, defaultText when
// missing) and sets it as the control's window text, also when it is empty.
void SetTextFromIni(QWidget* control, std::string_view section, std::string_view key,
                    std::string_view file, std::string_view defaultText = {});

}  // namespace ui_common
