// Whether a Qt program can open its windows here. Qt aborts when its
// platform plugin finds no display, so the programs ask first.
#pragma once

#include <string>

namespace platform {

// Empty when a display can be opened: QT_QPA_PLATFORM names one that needs
// no display server (offscreen, minimal, vnc, ...), or the one it names (or,
// unset, either) has its display variable (DISPLAY for xcb, WAYLAND_DISPLAY
// for wayland). Otherwise the reason, for the user.
std::string MissingDisplayReason();

}  // namespace platform
