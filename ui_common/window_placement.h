// Window and control placement from ControlPos.ini rectangles.
#pragma once

#include <span>
#include <string_view>

class QWidget;

namespace ui_common {

// Size a window gets when its rectangle has no width or height.
inline constexpr int kDefaultWindowWidth = 801;
inline constexpr int kDefaultWindowHeight = 478;

// Moves window to the rectangle of key (x,y,w,h); a width or height of 0 or
// less becomes 801 or 478. Screen coordinates for a top-level window, the
// parent's client coordinates for a child window.
void PlaceWindowFromIni(QWidget* window, std::string_view key, std::string_view section,
                        std::string_view file);

// Moves the child control of dialog with controlId to the rectangle of key;
// a width or height below 1 keeps the control's current one. Nothing happens
// when the dialog has no such control.
void PlaceControlFromIni(QWidget* dialog, int controlId, std::string_view key,
                         std::string_view section, std::string_view file);

// A control of a dialog and the key that names it in ControlPos.ini: its
// text key for a static text or button, its items' common prefix for a list.
struct ControlKey {
  int id;
  const char* key;
};

// PlaceControlFromIni for each listed control whose key the section holds;
// the others keep the place their template gave them. A language whose texts
// need wider controls names just those.
void PlaceListedControlsFromIni(QWidget* dialog, std::span<const ControlKey> controls,
                                std::string_view section, std::string_view file);

}  // namespace ui_common
