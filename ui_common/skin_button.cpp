/*
 * Paints a push button by hand and tracks hover with a one-shot timer. The first mouse move starts
 * the timer, its timeout sets hovered_ and asks for a repaint, and leaving resets both flags. Each
 * paint passes the widget's state to DrawItem, which layers outline, face, edge, focus rectangle
 * and text, so later layers cover earlier ones. DrawEdge takes its colours from hovered_ and
 * focused_, which must be current before it is called.
 */
#include "ui_common/skin_button.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace ui_common {

namespace {

constexpr int kMaxTextLength = 259;  // a 260-character buffer
const QColor kOutlineColor(0, 0, 0);
// The device context's current brush: the stock white one.
const QColor kInteriorColor(255, 255, 255);
const QColor kTextColor(0, 0, 0);
// The system's embossed style: highlight one pixel down and right, shadow on top.
const QColor kDisabledHighlight(255, 255, 255);
const QColor kDisabledShadow(128, 128, 128);

QColor ToQColor(program_folder::COLORREF color) {
  return QColor(program_folder::GetRValue(color), program_folder::GetGValue(color),
                program_folder::GetBValue(color));
}

// A wide pen's stroke is centred on its line; an even width leans up/left.
int StrokeStart(int centre, int width) {
  // Around centre 10, width 3 covers 9 to 11 and width 2 covers 9 and 10.
  return centre - width / 2;
}

// The ends may come in either order and both are painted, hence the + 1.
void VerticalLine(QPainter& dc, int x, int y1, int y2, const CSkinButton::EdgePen& pen) {
  const int top = std::min(y1, y2);
  dc.fillRect(StrokeStart(x, pen.width), top, pen.width, std::max(y1, y2) - top + 1,
              ToQColor(pen.color));
}

void HorizontalLine(QPainter& dc, int x1, int x2, int y, const CSkinButton::EdgePen& pen) {
  const int left = std::min(x1, x2);
  dc.fillRect(left, StrokeStart(y, pen.width), std::max(x1, x2) - left + 1, pen.width,
              ToQColor(pen.color));
}

// A 1-pixel outline with corners rounded by a 5 x 5 ellipse, filled inside.
void RoundRect(QPainter& dc, const QRect& r) {
  const int l = r.left();
  const int t = r.top();
  const int rt = r.right();   // last column
  const int bt = r.bottom();  // last row
  // Too small for the corner offsets below, so the whole rectangle becomes outline.
  if (r.width() < 5 || r.height() < 5) {
    dc.fillRect(r, kOutlineColor);
    return;
  }
  // Two overlapping fills, one taller and one wider, cover the inside but skip its four corner
  // pixels. QRect's two-point form includes both points.
  dc.fillRect(QRect(QPoint(l + 2, t + 1), QPoint(rt - 2, bt - 1)), kInteriorColor);
  dc.fillRect(QRect(QPoint(l + 1, t + 2), QPoint(rt - 1, bt - 2)), kInteriorColor);
  dc.fillRect(QRect(QPoint(l + 2, t), QPoint(rt - 2, t)), kOutlineColor);
  dc.fillRect(QRect(QPoint(l + 2, bt), QPoint(rt - 2, bt)), kOutlineColor);
  dc.fillRect(QRect(QPoint(l, t + 2), QPoint(l, bt - 2)), kOutlineColor);
  dc.fillRect(QRect(QPoint(rt, t + 2), QPoint(rt, bt - 2)), kOutlineColor);
  // One diagonal pixel joins the straight sides at each corner. The three pixels outside it are
  // left unpainted, so the parent's background shows there.
  for (const QPoint corner : {QPoint(l + 1, t + 1), QPoint(rt - 1, t + 1), QPoint(l + 1, bt - 1),
                              QPoint(rt - 1, bt - 1)}) {
    dc.fillRect(QRect(corner, corner), kOutlineColor);
  }
}

// The system focus rectangle: every other pixel of the border inverted.
void DrawFocusRect(QPainter& dc, const QRect& r) {
  dc.save();
  // XOR with white flips each channel: (153, 198, 252) becomes (102, 57, 3). Painting a pixel
  // twice would restore it, so no pixel may be visited twice.
  dc.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  const QColor invert(255, 255, 255);
  auto dot = [&](int x, int y) {
    // Testing the sum of both coordinates keeps the dots alternating around the corners.
    if ((x + y) % 2 == 0) dc.fillRect(x, y, 1, 1, invert);
  };
  for (int x = r.left(); x <= r.right(); ++x) {
    dot(x, r.top());
    if (r.bottom() != r.top()) dot(x, r.bottom());
  }
  // The corners belong to the rows above, so the columns start one pixel in and stop one short.
  for (int y = r.top() + 1; y < r.bottom(); ++y) {
    dot(r.left(), y);
    if (r.right() != r.left()) dot(r.right(), y);
  }
  dc.restore();
}

}  // namespace

CSkinButton::CSkinButton(QWidget* parent) : CSkinButton(QString(), parent) {}

CSkinButton::CSkinButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // Without tracking, Qt sends move events only while a mouse button is held.
  setMouseTracking(true);
  hoverTimer_.setSingleShot(true);
  hoverTimer_.setInterval(kHoverTimeMs);
  connect(&hoverTimer_, &QTimer::timeout, this, &CSkinButton::OnMouseHover);
}

void CSkinButton::SetFaceColor(program_folder::COLORREF color) {
  faceColor_ = color;
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event) {
  // Starting a running timer restarts it, so without this flag steady movement would keep
  // postponing the hover.
  if (tracking_ == 0) {
    hoverTimer_.start();
    tracking_ = 1;
  }
  QPushButton::mouseMoveEvent(event);
}

void CSkinButton::OnMouseHover() {
  hovered_ = 1;
  update();
}

void CSkinButton::leaveEvent(QEvent* event) {
  // A timeout still pending would light the edge after the mouse has gone.
  hoverTimer_.stop();
  hovered_ = 0;
  tracking_ = 0;
  update();
  QPushButton::leaveEvent(event);
}

void CSkinButton::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  DrawItem(dc, rect(), {hasFocus(), isDown(), !isEnabled()});
}

void CSkinButton::DrawItem(QPainter& dc, const QRect& item, ItemState state) {
  dc.save();
  const QString label = text().left(kMaxTextLength);

  RoundRect(dc, item);
  // Stored before the edge is drawn, because DrawEdge reads the member and not state.
  focused_ = state.focused ? 1 : 0;
  // An 80 x 24 item gives a face from (2, 2) to (77, 21). The outline takes one pixel of the
  // margin, and the other stays white until an edge covers it.
  const QRect inner = item.adjusted(kEdgeWidth, kEdgeHeight, -kEdgeWidth, -kEdgeHeight);
  FillFace(dc, inner);
  if (hovered_ != 0 || focused_ != 0) {
    DrawEdge(dc, inner);
    // Drawn after the edge so that it inverts the edge's colour; hovering suppresses it even with
    // focus.
    if (focused_ != 0 && hovered_ == 0) DrawFocusRect(dc, inner);
  }

  // Bitmap-style text, as the original system font draws it.
  QFont textFont = font();
  textFont.setStyleStrategy(QFont::NoAntialias);
  dc.setFont(textFont);
  // Measured as it stands, ampersands included, though drawn as prefix text.
  const QSize extent = QFontMetrics(textFont).size(Qt::TextSingleLine, label);
  // Integer halves of the exclusive right and bottom edges, as the
  // original layout computes them.
  const int innerRight = inner.left() + inner.width();
  // QRect::right() and bottom() name the last pixel, one less than these edges.
  const int innerBottom = inner.top() + inner.height();
  // With inner.left() 2 and width 76 the middle is (2 + 78) / 2 = 40; text 31 wide then starts at
  // 40 - 15 = 25.
  int x = (inner.left() + innerRight) / 2 - extent.width() / 2;
  int y = (inner.top() + innerBottom) / 2 - extent.height() / 2;
  if (state.selected) {
    ++x;
    ++y;
  }
  dc.setBackgroundMode(Qt::TransparentMode);
  // The mnemonic flag hides the ampersand and underlines the next letter, so the drawn text is
  // narrower than extent and sits left of centre.
  const int flags = Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignTop;
  if (state.disabled) {
    // The highlight goes first; the shadow then covers all but its lower right rim.
    dc.setPen(kDisabledHighlight);
    dc.drawText(QRect(QPoint(x + 1, y + 1), extent), flags, label);
    dc.setPen(kDisabledShadow);
    dc.drawText(QRect(QPoint(x, y), extent), flags, label);
  } else {
    dc.setPen(kTextColor);
    dc.drawText(QRect(QPoint(x, y), extent), flags, label);
  }
  dc.restore();
}

void CSkinButton::FillFace(QPainter& dc, const QRect& inner) {
  dc.fillRect(inner, ToQColor(faceColor_));
}

void CSkinButton::DrawEdge(QPainter& dc, const QRect& inner) {
  // Hover wins over focus. A call with neither flag set would also pick the hot pens, but DrawItem
  // does not make one.
  const EdgePens& pens = (focused_ != 0 && hovered_ == 0) ? kFocusPens : kHotPens;
  // Exclusive right and bottom, as the item rectangle's.
  const int left = inner.left();
  const int top = inner.top();
  const int right = inner.left() + inner.width();
  const int bottom = inner.top() + inner.height();
  // For the 80 x 24 item, left is 2, right 78 and bottom 22. The strokes cover columns 1 to 3 and
  // 76 to 78, and rows 1 to 2 and 21 to 22, so the outline at 0, 79 and 23 survives. The bottom
  // line needs no - 1 because its even width leans up.
  VerticalLine(dc, left, bottom - 1, top + 1, pens.left);
  VerticalLine(dc, right - 1, bottom - 1, top, pens.right);
  // Drawn after the vertical lines, so the top and bottom colours win where strokes cross.
  HorizontalLine(dc, left - 1, right - 1, top, pens.top);
  HorizontalLine(dc, left, right - 1, bottom, pens.bottom);
}

}  // namespace ui_common
