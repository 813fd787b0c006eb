#include "player/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "player/revue_icon.h"
#include "ui_common/control_ids.h"
#include "ui_common/dialog_units.h"

namespace player {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("关于 Revue"));
  setFont(ui_common::DialogTemplateFont(9));
  const ui_common::DialogBaseUnits base = ui_common::BaseUnitsOf(font());
  setFixedSize(ui_common::DialogUnitsToPixels(0, 0, 235, 55, base).size());

  auto* icon = new QLabel(this);
  const QRect iconRect = ui_common::DialogUnitsToPixels(11, 17, 20, 20, base);
  icon->setPixmap(RevueIcon().pixmap(32, 32));
  icon->setGeometry(QRect(iconRect.topLeft(), QSize(32, 32)));

  auto* version = new QLabel(QStringLiteral("Revue 1.0 版"), this);
  version->setGeometry(ui_common::DialogUnitsToPixels(40, 10, 119, 8, base));

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ui_common::SetControlId(ok, 1);
  ok->setDefault(true);
  ok->setGeometry(ui_common::DialogUnitsToPixels(178, 7, 50, 14, base));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace player
