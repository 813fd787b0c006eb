/*
 * Judges by three environment variables whether a Qt program would find a display, without trying
 * to connect to one.
 */
#include "platform/display.h"

#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

// A variable set to nothing counts as unset, so DISPLAY="" is no display.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

std::string MissingDisplayReason() {
  const char* requested = std::getenv("QT_QPA_PLATFORM");
  // "xcb:wayland" or "wayland;xcb": the first that works is taken.
  std::string_view list = requested ? requested : "";
  if (list.empty()) {
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return "";
    return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  while (!list.empty()) {
    const auto end = list.find_first_of(";:");
    std::string_view name = list.substr(0, end);
    // For "wayland;xcb" the first pass takes "wayland" and leaves "xcb"; the last name leaves an
    // empty list, which ends the loop.
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (name.empty()) continue;
    if (name == "xcb") {
      if (Set("DISPLAY")) return "";
    } else if (name.rfind("wayland", 0) == 0) {
      if (Set("WAYLAND_DISPLAY")) return "";
    } else {
      return "";  // offscreen, minimal, vnc, eglfs, linuxfb: no display server needed
    }
  }
  // requested is not null here: an unset variable gave an empty list and returned above.
  return std::string("no display for QT_QPA_PLATFORM=") + requested +
         " (DISPLAY or WAYLAND_DISPLAY is not set)";
}

}  // namespace platform
