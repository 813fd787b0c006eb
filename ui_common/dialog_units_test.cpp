/*
 * Checks the unit conversion with fixed base units, where exact pixels can be worked out by hand,
 * then the measuring of real fonts, where mostly relations between sizes are compared.
 */
#include "ui_common/dialog_units.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

#include "ui_common/testing/application.h"

namespace ui_common {
namespace {

TEST(DialogUnits, TemplateRectanglesScaleByQuartersAndEighths) {
  const DialogBaseUnits system{8, 16};
  EXPECT_EQ(DialogUnitsToPixels(403, 6, 47, 13, system), QRect(806, 12, 94, 26));
  EXPECT_EQ(DialogUnitsToPixels(0, 0, 513, 356, system), QRect(0, 0, 1026, 712));
}

TEST(DialogUnits, ConversionRoundsToNearest) {
  const DialogBaseUnits base{7, 15};
  // Halves go away from zero: du 2 gives x = 14 / 4 = 3.5, so 4, and du -2 gives -4; du 4 gives y
  // = 60 / 8 = 7.5, so 8.
  const struct {
    int du;
    int x;
    int y;
  } cases[] = {{0, 0, 0}, {1, 2, 2}, {2, 4, 4},    {3, 5, 6},
               {4, 7, 8}, {5, 9, 9}, {-2, -4, -4}, {365, 639, 684}};
  for (const auto& c : cases) {
    EXPECT_EQ(DialogUnitsToPixelsX(c.du, base), c.x) << c.du;
    EXPECT_EQ(DialogUnitsToPixelsY(c.du, base), c.y) << c.du;
  }
}

TEST(DialogUnits, BaseUnitsFollowTheFont) {
  // Qt needs its application object before fonts can be measured.
  testing::EnsureApplication();
  const QFont small = DialogTemplateFont(9);
  const QFont large = DialogTemplateFont(18);
  const DialogBaseUnits a = BaseUnitsOf(small);
  const DialogBaseUnits b = BaseUnitsOf(large);
  EXPECT_EQ(a.y, QFontMetrics(small).height());
  EXPECT_GT(a.x, 2);
  EXPECT_LT(a.x, a.y);
  EXPECT_GT(b.x, a.x);
  EXPECT_GT(b.y, a.y);
}

}  // namespace
}  // namespace ui_common
