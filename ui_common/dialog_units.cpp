#include "ui_common/dialog_units.h"

#include <QFont>
#include <QFontMetrics>

namespace ui_common {

namespace {

// Rounds to nearest, halves away from zero, as the platform's MulDiv.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  static const QString kLetters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const QFontMetrics metrics(font);
  return {(metrics.horizontalAdvance(kLetters) + 26) / 52, metrics.height()};
}

QFont DialogTemplateFont(int pointSize) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(pointSize);
  return font;
}

int DialogUnitsToPixelsX(int du, DialogBaseUnits base) {
  return MulDiv(du, base.x, 4);
}

int DialogUnitsToPixelsY(int du, DialogBaseUnits base) {
  return MulDiv(du, base.y, 8);
}

QRect DialogUnitsToPixels(int x, int y, int width, int height, DialogBaseUnits base) {
  // Position and size are converted one by one, as the dialog manager does.
  return QRect(DialogUnitsToPixelsX(x, base), DialogUnitsToPixelsY(y, base),
               DialogUnitsToPixelsX(width, base), DialogUnitsToPixelsY(height, base));
}

}  // namespace ui_common
