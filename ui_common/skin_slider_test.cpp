#include "ui_common/skin_slider.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include "ui_common/testing/application.h"

namespace ui_common {
namespace {

// A window that paints itself in one colour of its own.
class PaintedWindow : public QWidget {
 public:
  QColor color{200, 100, 50};

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color); }
};

class SkinSliderTest : public ::testing::Test {
 protected:
  // Before the fixture's widgets are made, also when this suite runs alone.
  static void SetUpTestSuite() { testing::EnsureApplication(); }
  void SetUp() override {
    window_.resize(240, 60);
    slider_ = new CSkinSlider(Qt::Horizontal, &window_);
    slider_->setGeometry(20, 20, 186, 24);
    slider_->setRange(0, 100);
    slider_->setValue(30);
  }

  QImage GrabSlider(const char* screenshot) {
    QImage image = slider_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    testing::SaveScreenshot(image, QStringLiteral("skin_slider_%1").arg(QLatin1String(screenshot)));
    return image;
  }
  static QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000; }

  PaintedWindow window_;
  CSkinSlider* slider_ = nullptr;
};

TEST_F(SkinSliderTest, ChannelShowsTheWindowUnderTheSlider) {
  slider_->SetBackgroundColor(program_folder::RGB(255, 255, 255));
  slider_->SetMaskColor(program_folder::RGB(255, 255, 255));
  EXPECT_FALSE(slider_->HasBackgroundCopy());
  const QImage image = GrabSlider("white_key");
  EXPECT_TRUE(slider_->HasBackgroundCopy());
  // Away from groove and thumb the window's own colour shows, not the
  // slider's background colour.
  EXPECT_EQ(Pixel(image, 1, 1), qRgb(200, 100, 50));
  EXPECT_EQ(Pixel(image, 184, 22), qRgb(200, 100, 50));
  // The style still draws the groove and the thumb.
  int drawn = 0;
  for (int x = 0; x < image.width(); ++x) {
    if (Pixel(image, x, image.height() / 2) != qRgb(200, 100, 50)) ++drawn;
  }
  EXPECT_GT(drawn, image.width() / 2);
}

TEST_F(SkinSliderTest, CopyIsCombinedWithTheBackgroundAndMaskColours) {
  // Every pixel erased to the background colour becomes copy AND that colour.
  slider_->SetBackgroundColor(program_folder::RGB(0xF0, 0x0F, 0xFF));
  slider_->SetMaskColor(program_folder::RGB(0x11, 0x22, 0x33));
  const QImage image = GrabSlider("combined");
  EXPECT_EQ(Pixel(image, 1, 1), qRgb(200 & 0xF0, 100 & 0x0F, 50 & 0xFF));
}

TEST_F(SkinSliderTest, CapturedBackgroundIsKeptWhenTheWindowChanges) {
  slider_->SetBackgroundColor(program_folder::RGB(255, 255, 255));
  slider_->SetMaskColor(program_folder::RGB(255, 255, 255));
  GrabSlider("before_move");
  window_.color = QColor(0, 0, 255);
  window_.move(300, 300);
  window_.update();
  const QImage after = GrabSlider("after_move");
  EXPECT_EQ(Pixel(after, 1, 1), qRgb(200, 100, 50));
  // The window itself has its new colour.
  const QImage whole = window_.grab().toImage();
  EXPECT_EQ(whole.pixel(2, 2) | 0xFF000000, qRgb(0, 0, 255));
}

TEST_F(SkinSliderTest, WithoutParentTheBackgroundColourFills) {
  CSkinSlider lone(Qt::Horizontal);
  lone.resize(100, 24);
  lone.SetBackgroundColor(program_folder::RGB(12, 34, 56));
  lone.SetMaskColor(program_folder::RGB(12, 34, 56));
  const QImage image = lone.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_FALSE(lone.HasBackgroundCopy());
  EXPECT_EQ(Pixel(image, 1, 1), qRgb(12, 34, 56));
}

}  // namespace
}  // namespace ui_common
