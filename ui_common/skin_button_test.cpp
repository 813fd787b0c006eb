#include "ui_common/skin_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "ui_common/testing/application.h"

namespace ui_common {
namespace {

constexpr program_folder::COLORREF kFace = program_folder::RGB(40, 60, 160);
const QRgb kParentBackground = qRgb(10, 200, 10);
constexpr int kLeft = 10;
constexpr int kTop = 8;
constexpr int kWidth = 80;
constexpr int kHeight = 24;

QRgb Rgb(program_folder::COLORREF c) {
  return qRgb(program_folder::GetRValue(c), program_folder::GetGValue(c),
              program_folder::GetBValue(c));
}
QRgb Inverted(program_folder::COLORREF c) {
  return qRgb(255 - program_folder::GetRValue(c), 255 - program_folder::GetGValue(c),
              255 - program_folder::GetBValue(c));
}

// A window holding one button at (kLeft, kTop); pixels are read in the
// button's own coordinates from a grab of the window.
class SkinButtonTest : public ::testing::Test {
 protected:
  // Before the fixture's widgets are made, also when this suite runs alone.
  static void SetUpTestSuite() { testing::EnsureApplication(); }
  void SetUp() override {
    window_.resize(kWidth + 2 * kLeft, kHeight + 2 * kTop);
    QPalette palette = window_.palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kParentBackground));
    window_.setPalette(palette);
    window_.setAutoFillBackground(true);
    button_ = new CSkinButton(QStringLiteral("&Find"), &window_);
    button_->setGeometry(kLeft, kTop, kWidth, kHeight);
    button_->SetFaceColor(kFace);
  }

  QImage Grab(const char* screenshot) {
    image_ = window_.grab().toImage().convertToFormat(QImage::Format_RGB32);
    testing::SaveScreenshot(image_,
                            QStringLiteral("skin_button_%1").arg(QLatin1String(screenshot)));
    return image_;
  }
  QRgb At(int x, int y) const { return image_.pixel(kLeft + x, kTop + y) | 0xFF000000; }

  void MoveMouseOver() {
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), button_->mapToGlobal(QPointF(5, 5)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button_, &move);
    ASSERT_TRUE(testing::WaitUntil([&] { return button_->IsHovered(); }));
  }
  void MoveMouseAway() {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button_, &leave);
  }
  void GiveFocus() {
    window_.show();
    QApplication::setActiveWindow(&window_);
    button_->setFocus();
    ASSERT_TRUE(testing::WaitUntil([&] { return button_->hasFocus(); }));
  }

  // The four edges at the middle of each side: expected colours of the
  // pixels across the edge, from the outline inwards.
  void ExpectEdges(const CSkinButton::EdgePens& pens) {
    const int midX = 5;  // clear of the centred text
    const int midY = kHeight / 2;
    EXPECT_EQ(At(0, midY), qRgb(0, 0, 0));
    for (int x = 1; x <= 3; ++x) EXPECT_EQ(At(x, midY), Rgb(pens.left.color)) << x;
    EXPECT_EQ(At(4, midY), Rgb(kFace));
    for (int x = kWidth - 4; x <= kWidth - 2; ++x) {
      EXPECT_EQ(At(x, midY), Rgb(pens.right.color)) << x;
    }
    EXPECT_EQ(At(kWidth - 5, midY), Rgb(kFace));
    EXPECT_EQ(At(kWidth - 1, midY), qRgb(0, 0, 0));
    for (int y = 1; y <= 2; ++y) EXPECT_EQ(At(midX + 3, y), Rgb(pens.top.color)) << y;
    EXPECT_EQ(At(midX + 3, 3), Rgb(kFace));
    for (int y = kHeight - 3; y <= kHeight - 2; ++y) {
      EXPECT_EQ(At(midX + 3, y), Rgb(pens.bottom.color)) << y;
    }
    EXPECT_EQ(At(midX + 3, kHeight - 4), Rgb(kFace));
  }

  // Pixels of one colour inside the face.
  QRect BoundsOf(QRgb color) const {
    QRect bounds;
    for (int y = 2; y < kHeight - 2; ++y) {
      for (int x = 2; x < kWidth - 2; ++x) {
        if (At(x, y) == color) bounds |= QRect(x, y, 1, 1);
      }
    }
    return bounds;
  }

  QWidget window_;
  CSkinButton* button_ = nullptr;
  QImage image_;
};

TEST_F(SkinButtonTest, PlainButtonHasOutlineRingAndFace) {
  button_->setText(QStringLiteral("Find"));  // no ampersand: the text sits in the middle
  Grab("normal");
  const int midY = kHeight / 2;
  EXPECT_EQ(At(0, midY), qRgb(0, 0, 0));
  EXPECT_EQ(At(1, midY), qRgb(255, 255, 255));  // between outline and face
  EXPECT_EQ(At(2, midY), Rgb(kFace));
  EXPECT_EQ(At(kWidth - 3, midY), Rgb(kFace));
  EXPECT_EQ(At(kWidth - 2, midY), qRgb(255, 255, 255));
  EXPECT_EQ(At(kWidth - 1, midY), qRgb(0, 0, 0));
  EXPECT_EQ(At(10, 0), qRgb(0, 0, 0));
  EXPECT_EQ(At(10, 2), Rgb(kFace));
  EXPECT_EQ(At(10, kHeight - 1), qRgb(0, 0, 0));
  // Rounded corners leave the window's background showing.
  EXPECT_EQ(At(0, 0), kParentBackground);
  EXPECT_EQ(At(kWidth - 1, kHeight - 1), kParentBackground);
  EXPECT_EQ(At(1, 1), qRgb(0, 0, 0));
  // Black text in the middle.
  const QRect text = BoundsOf(qRgb(0, 0, 0));
  ASSERT_FALSE(text.isEmpty());
  EXPECT_NEAR(text.center().x(), kWidth / 2.0, 3);
  EXPECT_NEAR(text.center().y(), kHeight / 2.0, 4);
}

TEST_F(SkinButtonTest, HoverLightsTheOrangeEdgeUntilTheMouseLeaves) {
  MoveMouseOver();
  Grab("hot");
  ExpectEdges(CSkinButton::kHotPens);

  MoveMouseAway();
  EXPECT_FALSE(button_->IsHovered());
  Grab("after_leave");
  EXPECT_EQ(At(2, kHeight / 2), Rgb(kFace));

  MoveMouseOver();  // a new request after each leave
  EXPECT_TRUE(button_->IsHovered());
}

TEST_F(SkinButtonTest, FocusWithoutMouseShowsBlueEdgeAndFocusRectangle) {
  GiveFocus();
  Grab("focus");
  EXPECT_TRUE(button_->WasFocusedAtLastPaint());
  // The focus rectangle inverts every other pixel of the inner frame, here
  // over the left edge's colour.
  int inverted = 0;
  for (int y = 3; y < kHeight - 3; ++y) {
    const QRgb pixel = At(2, y);
    if (pixel == Inverted(CSkinButton::kFocusPens.left.color)) {
      ++inverted;
    } else {
      EXPECT_EQ(pixel, Rgb(CSkinButton::kFocusPens.left.color)) << y;
    }
  }
  EXPECT_GE(inverted, (kHeight - 6) / 2 - 1);
  // Off the focus rectangle the blue edges are whole.
  EXPECT_EQ(At(1, kHeight / 2), Rgb(CSkinButton::kFocusPens.left.color));
  EXPECT_EQ(At(3, kHeight / 2), Rgb(CSkinButton::kFocusPens.left.color));
  EXPECT_EQ(At(kWidth - 2, kHeight / 2), Rgb(CSkinButton::kFocusPens.right.color));
  EXPECT_EQ(At(10, 1), Rgb(CSkinButton::kFocusPens.top.color));
  EXPECT_EQ(At(10, kHeight - 2), Rgb(CSkinButton::kFocusPens.bottom.color));
}

TEST_F(SkinButtonTest, FocusWithMouseShowsOrangeEdgeAndNoFocusRectangle) {
  GiveFocus();
  MoveMouseOver();
  Grab("focus_hot");
  ExpectEdges(CSkinButton::kHotPens);
  for (int y = 3; y < kHeight - 3; ++y) {
    EXPECT_EQ(At(2, y), Rgb(CSkinButton::kHotPens.left.color)) << y;
  }
}

TEST_F(SkinButtonTest, PressingMovesOnlyTheTextOnePixelRightAndDown) {
  const QImage normal = Grab("normal");
  const QRect normalText = BoundsOf(qRgb(0, 0, 0));
  button_->setDown(true);
  const QImage pressed = Grab("pressed");
  const QRect pressedText = BoundsOf(qRgb(0, 0, 0));
  ASSERT_FALSE(normalText.isEmpty());
  EXPECT_EQ(pressedText, normalText.translated(1, 1));
  const QRect textArea = (normalText | pressedText).translated(kLeft, kTop);
  for (int y = 0; y < normal.height(); ++y) {
    for (int x = 0; x < normal.width(); ++x) {
      if (textArea.contains(x, y)) {
        if (textArea.contains(x - 1, y - 1)) {
          EXPECT_EQ(pressed.pixel(x, y), normal.pixel(x - 1, y - 1)) << x << "," << y;
        }
      } else {
        ASSERT_EQ(pressed.pixel(x, y), normal.pixel(x, y)) << x << "," << y;
      }
    }
  }
}

TEST_F(SkinButtonTest, DisabledTextIsEmbossedOnTheSameFace) {
  Grab("normal");
  const QRect normalText = BoundsOf(qRgb(0, 0, 0));
  button_->setEnabled(false);
  Grab("disabled");
  EXPECT_EQ(At(4, kHeight / 2), Rgb(kFace));
  EXPECT_TRUE(BoundsOf(qRgb(0, 0, 0)).isEmpty());
  EXPECT_EQ(BoundsOf(qRgb(128, 128, 128)), normalText);
  // The highlight peeks out one pixel right and down.
  const QRect highlight = BoundsOf(qRgb(255, 255, 255));
  EXPECT_EQ(highlight.bottomRight(), normalText.bottomRight() + QPoint(1, 1));
}

TEST_F(SkinButtonTest, TextIsCentredByItsMeasureWithTheAmpersand) {
  // The text is measured as it stands and drawn as prefix text, so a
  // mnemonic ampersand moves the visible letters left by half its width.
  const QImage withAmpersand = Grab("with_ampersand");
  button_->setText(QStringLiteral("Find"));
  const QImage plain = Grab("without_ampersand");
  const QRect letters = BoundsOf(qRgb(0, 0, 0)).translated(kLeft, kTop);
  ASSERT_FALSE(letters.isEmpty());

  QFont textFont = button_->font();
  textFont.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics metrics(textFont);
  auto halfWidth = [&](const QString& text) {
    return metrics.size(Qt::TextSingleLine, text).width() / 2;
  };
  const int shift = halfWidth(QStringLiteral("Find")) - halfWidth(QStringLiteral("&Find"));
  ASSERT_LT(shift, 0);
  // The first letter's left edge, in the letters' rows: the mnemonic
  // underline lies below them, and glyph spacing may differ by a pixel.
  auto leftEdge = [&](const QImage& image) {
    for (int x = letters.left() - 20; x <= letters.right(); ++x) {
      for (int y = letters.top(); y <= letters.bottom(); ++y) {
        if ((image.pixel(x, y) | 0xFF000000) == qRgb(0, 0, 0)) return x;
      }
    }
    return -1;
  };
  EXPECT_EQ(leftEdge(plain), letters.left());
  EXPECT_EQ(leftEdge(withAmpersand), letters.left() + shift);
}

TEST_F(SkinButtonTest, FaceColourComesFromTheOwner) {
  EXPECT_EQ(CSkinButton().FaceColor(), program_folder::RGB(84, 91, 205));
  const struct {
    program_folder::COLORREF face;
    const char* name;
  } cases[] = {{0, "black_face"},
               {program_folder::RGB(100, 100, 100), "grey_face"},
               {program_folder::RGB(200, 10, 30), "red_face"}};
  for (const auto& c : cases) {
    button_->SetFaceColor(c.face);
    Grab(c.name);
    EXPECT_EQ(At(4, kHeight / 2), Rgb(c.face)) << c.name;
    EXPECT_EQ(At(kWidth - 5, 3), Rgb(c.face)) << c.name;
  }
}

}  // namespace
}  // namespace ui_common
