/*
 * Builds the about box from fixed texts and dialog-unit coordinates. The constructor sets the font
 * first, because the base units that size the box and place its controls are measured from that
 * font. AboutFont tries the dialog font and then the installed families, asking FontHasGlyphs
 * about the three texts joined together.
 */
#include "player/about_dlg.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <algorithm>

#include "player/revue_icon.h"
#include "ui_common/control_ids.h"
#include "ui_common/dialog_units.h"

namespace player {
namespace {

const QString kTexts[] = {QStringLiteral("关于 Revue"), QStringLiteral("Revue 1.0 版"),
                          QStringLiteral("确定")};

}  // namespace

bool FontHasGlyphs(const QFont& font, const QString& text) {
  // The raw font stands for one physical font, so Qt's substitution from other fonts does not hide
  // a missing glyph.
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid()) return false;
  for (const char32_t c : text.toUcs4()) {
    if (c != U' ' && !raw.supportsCharacter(c)) return false;
  }
  return true;
}

QFont AboutFont(int pointSize) {
  const QString all = kTexts[0] + kTexts[1] + kTexts[2];
  QFont font = ui_common::DialogTemplateFont(pointSize);
  if (FontHasGlyphs(font, all)) return font;
  // The dialog font has no Chinese: take a font that has, sans serif first.
  QStringList families = QFontDatabase::families();
  // Stable, so families keep the database's order within the Sans group and within the rest.
  std::stable_partition(families.begin(), families.end(),
                        [](const QString& f) { return f.contains(QLatin1String("Sans")); });
  for (const QString& family : families) {
    QFont candidate(family);
    candidate.setPointSize(pointSize);
    if (FontHasGlyphs(candidate, all)) return candidate;
  }
  return font;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(kTexts[0]);
  setFont(AboutFont(9));
  const ui_common::DialogBaseUnits base = ui_common::BaseUnitsOf(font());
  setFixedSize(ui_common::DialogUnitsToPixels(0, 0, 235, 55, base).size());

  auto* icon = new QLabel(this);
  const QRect iconRect = ui_common::DialogUnitsToPixels(11, 17, 20, 20, base);
  icon->setPixmap(RevueIcon().pixmap(32, 32));
  // Only the position scales with the font; the icon stays at 32 by 32, the size asked of its
  // pixmap.
  icon->setGeometry(QRect(iconRect.topLeft(), QSize(32, 32)));

  auto* version = new QLabel(kTexts[1], this);
  version->setGeometry(ui_common::DialogUnitsToPixels(40, 10, 119, 8, base));

  auto* ok = new QPushButton(kTexts[2], this);
  ui_common::SetControlId(ok, 1);
  ok->setDefault(true);
  ok->setGeometry(ui_common::DialogUnitsToPixels(178, 7, 50, 14, base));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace player
