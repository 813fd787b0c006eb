// A push button drawn flat: a black rounded outline, a face of one colour,
// and an edge that lights up orange while the mouse is over the button or
// blue while it has the focus. Clicks, keys and signals are QPushButton's.
#pragma once

#include <QPushButton>
#include <QTimer>

#include "program_folder/ini_resources.h"

namespace ui_common {

class CSkinButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr program_folder::COLORREF kDefaultFaceColor = program_folder::RGB(84, 91, 205);
  // Width of the system edge between the outline and the face.
  static constexpr int kEdgeWidth = 2;
  static constexpr int kEdgeHeight = 2;
  // The hover notification comes this long after the mouse enters.
  static constexpr int kHoverTimeMs = 1;

  // One pen of an edge: width in pixels and colour.
  struct EdgePen {
    int width;
    program_folder::COLORREF color;
  };
  struct EdgePens {
    EdgePen left, right, top, bottom;
  };
  static constexpr EdgePens kHotPens = {{3, program_folder::RGB(250, 196, 88)},
                                        {3, program_folder::RGB(251, 202, 106)},
                                        {2, program_folder::RGB(252, 210, 121)},
                                        {2, program_folder::RGB(229, 151, 0)}};
  static constexpr EdgePens kFocusPens = {{3, program_folder::RGB(153, 198, 252)},
                                          {3, program_folder::RGB(162, 189, 252)},
                                          {2, program_folder::RGB(162, 201, 255)},
                                          {2, program_folder::RGB(162, 201, 255)}};

  explicit CSkinButton(QWidget* parent = nullptr);
  explicit CSkinButton(const QString& text, QWidget* parent = nullptr);

  // The next paint uses it.
  void SetFaceColor(program_folder::COLORREF color);
  program_folder::COLORREF FaceColor() const { return faceColor_; }

  bool IsHovered() const { return hovered_ != 0; }
  // The focus flag of the last paint.
  bool WasFocusedAtLastPaint() const { return focused_ != 0; }

  // The state flags of one paint request.
  struct ItemState {
    bool focused;
    bool selected;  // pressed
    bool disabled;
  };

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

  // The owner-draw request with the item rectangle.
  virtual void DrawItem(QPainter& dc, const QRect& item, ItemState state);
  virtual void FillFace(QPainter& dc, const QRect& inner);
  virtual void DrawEdge(QPainter& dc, const QRect& inner);

 private:
  void OnMouseHover();

  program_folder::COLORREF faceColor_ = kDefaultFaceColor;
  std::int32_t hovered_ = 0;
  std::int32_t tracking_ = 0;
  std::int32_t focused_ = 0;
  QTimer hoverTimer_;
};

}  // namespace ui_common
