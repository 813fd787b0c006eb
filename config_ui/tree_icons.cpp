/*
 * Paints the tree's 16 x 16 images with QPainter instead of loading them. TreeImagePixmap draws a
 * tower, box or camera on a transparent ground and then, for offline or backup, lays a red cross
 * or arrow over it. The mark has to come second, or the body would cover it.
 */
#include "config_ui/tree_icons.h"

#include <QPainter>
#include <QPainterPath>

#include "config_ui/tree_entries.h"

namespace config_ui {

namespace {

void DrawTower(QPainter& p) {
  p.setPen(QColor(40, 40, 40));
  p.setBrush(QColor(200, 200, 205));
  // With a pen set, drawRect's outline reaches one pixel past the given size: this one spans x 4
  // to 12 and y 1 to 15, just inside the image.
  p.drawRect(4, 1, 8, 14);
  p.setBrush(QColor(90, 90, 100));
  p.drawRect(6, 3, 4, 1);
  p.drawRect(6, 6, 4, 1);
  // Without a pen the lamp fills exactly 2 x 2 pixels.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 170, 0));
  p.drawRect(7, 11, 2, 2);
}

void DrawBox(QPainter& p) {
  p.setPen(QColor(30, 30, 30));
  p.setBrush(QColor(60, 70, 90));
  p.drawRect(1, 5, 14, 7);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 200, 0));
  p.drawRect(3, 8, 2, 2);
  p.setBrush(QColor(170, 180, 200));
  p.drawRect(7, 7, 6, 1);
  p.drawRect(7, 9, 6, 1);
}

void DrawCamera(QPainter& p) {
  p.setPen(QColor(30, 30, 30));
  p.setBrush(QColor(70, 110, 170));
  p.drawRect(1, 5, 10, 7);
  QPainterPath lens;
  lens.moveTo(11, 8);
  lens.lineTo(15, 5);
  lens.lineTo(15, 12);
  lens.closeSubpath();
  // The lens takes the pen and the blue brush still set for the body, so it must be drawn before
  // the brush changes.
  p.drawPath(lens);
  p.setBrush(QColor(220, 230, 240));
  p.drawEllipse(QPoint(5, 8), 2, 2);
}

void DrawCross(QPainter& p) {
  p.setPen(QPen(QColor(220, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(3, 3, 13, 13);
  p.drawLine(13, 3, 3, 13);
}

void DrawDownArrow(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(220, 0, 0));
  // The shaft ends at y = 8, where the head begins; both lie to the right so that much of the
  // picture stays visible.
  p.drawRect(10, 0, 3, 8);
  QPainterPath head;
  head.moveTo(7.5, 8);
  head.lineTo(15.5, 8);
  head.lineTo(11.5, 14);
  head.closeSubpath();
  p.drawPath(head);
}

}  // namespace

QPixmap TreeImagePixmap(int index) {
  QPixmap pixmap(16, 16);
  // A new QPixmap has undefined content, so it is cleared before the painter starts.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // Hard edges keep the marks in full red, without pixels blended into the picture below.
  p.setRenderHint(QPainter::Antialiasing, false);
  switch (index) {
    case kImagePcOnline:
      DrawTower(p);
      break;
    case kImagePcOffline:
      DrawTower(p);
      DrawCross(p);
      break;
    case kImageBoxOnline:
      DrawBox(p);
      break;
    case kImageBoxOffline:
      DrawBox(p);
      DrawCross(p);
      break;
    case kImageChannel:
      DrawCamera(p);
      break;
    case kImagePcBackup:
      DrawTower(p);
      DrawDownArrow(p);
      break;
    case kImageBoxBackup:
      DrawBox(p);
      DrawDownArrow(p);
      break;
    // An unknown index yields a fully transparent image rather than an error.
    default:
      break;
  }
  return pixmap;
}

}  // namespace config_ui
