/*
 * Paints a rounded square with a play triangle at three pixel sizes and gathers the pixmaps in one
 * QIcon, so Qt can choose a fitting one.
 */
#include "player/revue_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace player {

QIcon RevueIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pixmap(size, size);
    // A new QPixmap holds undefined pixels; without this the corners outside the rounded square
    // could show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(84, 91, 205));
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    // A play triangle.
    QPainterPath play;
    play.moveTo(size * 0.36, size * 0.25);
    play.lineTo(size * 0.78, size * 0.5);
    play.lineTo(size * 0.36, size * 0.75);
    play.closeSubpath();
    painter.setBrush(QColor(252, 210, 121));
    painter.drawPath(play);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace player
