/*
 * Runs a table of environment settings through MissingDisplayReason and checks whether a reason
 * comes back, not how it is worded.
 */
#include "platform/display.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

TEST(DisplayTest, NeedsTheDisplayVariableOfThePlatformAsked) {
  struct Case {
    const char* platform;  // nullptr: unset
    const char* display;
    const char* wayland;
    // With "wayland;xcb" and just DISPLAY set this is true: wayland fails its test and the list
    // goes on to xcb.
    bool available;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},    {nullptr, ":0", nullptr, true},
      {nullptr, nullptr, "wayland-0", true}, {nullptr, "", "", false},
      {"xcb", nullptr, "wayland-0", false},  {"xcb", ":1", nullptr, true},
      {"wayland", ":1", nullptr, false},     {"wayland-egl", nullptr, "wayland-0", true},
      {"wayland;xcb", ":1", nullptr, true},  {"offscreen", nullptr, nullptr, true},
      {"minimal", nullptr, nullptr, true},
  };
  for (const auto& c : cases) {
    // nullptr has to unset the variable, or a value from the row before or from the caller's own
    // desktop would decide the case.
    auto put = [](const char* name, const char* value) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    };
    put("QT_QPA_PLATFORM", c.platform);
    put("DISPLAY", c.display);
    put("WAYLAND_DISPLAY", c.wayland);
    const std::string reason = MissingDisplayReason();
    EXPECT_EQ(reason.empty(), c.available)
        << (c.platform ? c.platform : "(unset)") << " " << (c.display ? c.display : "-") << " "
        << (c.wayland ? c.wayland : "-") << ": " << reason;
  }
}

}  // namespace
}  // namespace platform
