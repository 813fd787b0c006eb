#include "ui_common/window_text.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace ui_common {
namespace {

// Language files are UTF-8 whatever the process locale; the engine's names
// go to Qt and back through the system code page by one pair of functions,
// so what an edit stores is what the tree shows.
TEST(WindowTextTest, ResourcesAreUtf8AndEngineTextRoundTrips) {
  EXPECT_EQ(ResourceText("Sicherungslaufwerk \xC3\xA4\xE2\x82\xAC"),
            QString::fromUtf8("Sicherungslaufwerk \xC3\xA4\xE2\x82\xAC"));
  for (const char* name : {"Gate", "Caf\xC3\xA9", "\xE5\xA4\xA7\xE9\x97\xA8 CH01", ""}) {
    const QString shown = QString::fromUtf8(name);
    const std::string stored = ToEngineText(shown);
    EXPECT_EQ(stored, platform::Utf8ToSystemCodePage(name)) << name;
    EXPECT_EQ(FromEngineText(stored), shown) << name;
  }
}

}  // namespace
}  // namespace ui_common
