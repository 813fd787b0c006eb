/*
 * Builds small windows with controls of fixed widths and checks which ones FindOverflowingTexts
 * reports. Add names each control after its text, so Flagged can return the reported names for
 * direct comparison with the captions.
 */
#include "ui_common/testing/text_fit.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "ui_common/testing/application.h"

namespace ui_common::testing {
namespace {

// Made before the window: Qt wants the application first.
struct Application {
  Application() { EnsureApplication(); }
};

// Base classes are constructed before members, so the Application base has made the QApplication
// by the time window_ is constructed.
class TextFitTest : public ::testing::Test, private Application {
 protected:
  TextFitTest() { window_.resize(600, 200); }

  // T needs a constructor taking text and parent. The window owns the result, so tests don't
  // delete it. Controls may overlap, since the check looks at sizes and visibility, not at what
  // covers what.
  template <class T>
  T* Add(const QString& text, int width) {
    auto* control = new T(text, &window_);
    control->setObjectName(text);
    control->setGeometry(10, 10, width, 24);
    return control;
  }

  QStringList Flagged() {
    window_.show();
    QStringList names;
    for (const auto& overflow : FindOverflowingTexts(&window_)) names << overflow.control;
    return names;
  }

  QWidget window_;
};

// The expected list follows the order of creation. "list" appears once because its item "a" fits
// and the long one does not; the hidden label is far too narrow but is skipped.
TEST_F(TextFitTest, TextsWiderThanTheirControlsAreFoundAndOthersAreNot) {
  Add<QLabel>(QStringLiteral("A caption that is long"), 30);
  Add<QLabel>(QStringLiteral("Fits"), 300);
  Add<QPushButton>(QStringLiteral("A long button text"), 20);
  Add<QPushButton>(QStringLiteral("OK"), 200);
  auto* list = new QComboBox(&window_);
  list->setObjectName(QStringLiteral("list"));
  list->setGeometry(10, 40, 60, 24);
  list->addItems({QStringLiteral("a"), QStringLiteral("An item far too wide for the box")});
  Add<QLabel>(QStringLiteral("Hidden and far too long"), 10)->hide();
  EXPECT_EQ(Flagged(), QStringList({QStringLiteral("A caption that is long"),
                                    QStringLiteral("A long button text"), QStringLiteral("list")}));
}

TEST_F(TextFitTest, CharactersNoFontHasAreFoundWhateverTheWidth) {
  // A private-use character: no installed font draws it.
  auto* label = Add<QLabel>(QString::fromUcs4(U"x\U000F0000"), 500);
  window_.show();
  const auto found = FindOverflowingTexts(&window_);
  // Must stop the test on failure, because the next lines index the first entry. The 500-pixel
  // width leaves the missing glyph as the sole reason for it.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].control, label->objectName());
  EXPECT_TRUE(found[0].missingGlyphs);
}

}  // namespace
}  // namespace ui_common::testing
