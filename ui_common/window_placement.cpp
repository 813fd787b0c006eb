/*
 * Reads rectangles from an INI file and applies them to windows and dialog controls. Windows
 * replace an unusable size with fixed defaults, while controls keep the size they have. The list
 * version first probes for each key, then hands the present ones to PlaceControlFromIni, which
 * reads the file again.
 */
#include "ui_common/window_placement.h"

#include <QWidget>

#include "platform/ini_file.h"
#include "program_folder/ini_resources.h"
#include "ui_common/control_ids.h"

namespace ui_common {

void PlaceWindowFromIni(QWidget* window, std::string_view key, std::string_view section,
                        std::string_view file) {
  if (window == nullptr) return;
  const program_folder::RECT rect = program_folder::ReadIniRect(section, key, file);
  // Width and height are judged separately: 300,200,640,-5 gives 640 by 478. The position is
  // applied as read, even when the size falls back.
  const int width = rect.Width() <= 0 ? kDefaultWindowWidth : rect.Width();
  const int height = rect.Height() <= 0 ? kDefaultWindowHeight : rect.Height();
  window->move(rect.left, rect.top);
  window->resize(width, height);
  window->update();
}

void PlaceControlFromIni(QWidget* dialog, int controlId, std::string_view key,
                         std::string_view section, std::string_view file) {
  QWidget* control = GetDlgItem(dialog, controlId);
  if (control == nullptr) return;
  const program_folder::RECT rect = program_folder::ReadIniRect(section, key, file);
  const int width = rect.Width() < 1 ? control->width() : rect.Width();
  const int height = rect.Height() < 1 ? control->height() : rect.Height();
  // The coordinates are relative to the control's direct parent, which need not be the dialog when
  // the control is nested.
  control->setGeometry(rect.left, rect.top, width, height);
  control->update();
}

void PlaceListedControlsFromIni(QWidget* dialog, std::span<const ControlKey> controls,
                                std::string_view section, std::string_view file) {
  // No INI value holds a control character, so this default means "missing".
  constexpr std::string_view kMissing = "\x01";
  for (const ControlKey& control : controls) {
    // The probe matters because PlaceControlFromIni on an absent key would move the control to 0,0
    // instead of leaving it alone.
    if (platform::ReadProfileString(section, control.key, kMissing, file) != kMissing)
      PlaceControlFromIni(dialog, control.id, control.key, section, file);
  }
}

}  // namespace ui_common
