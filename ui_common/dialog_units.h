// Dialog units to pixels with the dialog font's base units: the horizontal
// base is the font's average character width, the vertical its height;
// x = du * baseX / 4, y = du * baseY / 8, rounded to nearest.
#pragma once

#include <QRect>

class QFont;

namespace ui_common {

struct DialogBaseUnits {
  int x;
  int y;
};

// Average width of the 52 Latin letters (rounded) and the line height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// The point-size font of a dialog template ("System" on the original
// platform, a plain sans font here).
QFont DialogTemplateFont(int pointSize);

int DialogUnitsToPixelsX(int du, DialogBaseUnits base);
int DialogUnitsToPixelsY(int du, DialogBaseUnits base);
// x, y, width and height of a template rectangle.
QRect DialogUnitsToPixels(int x, int y, int width, int height, DialogBaseUnits base);

}  // namespace ui_common
