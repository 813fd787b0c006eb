#include "config_ui/tree_icons.h"

#include <gtest/gtest.h>

#include <QImage>

#include "config_ui/testing/window_test_env.h"
#include "config_ui/tree_entries.h"

namespace config_ui {
namespace {

QImage Picture(int index) {
  return TreeImagePixmap(index).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool IsRed(QColor c) {
  return c.alpha() == 255 && c.red() >= 200 && c.green() < 40 && c.blue() < 40;
}

int RedPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += IsRed(image.pixelColor(x, y));
  }
  return n;
}

class TreeIconsTest : public ::testing::Test {
 protected:
  TreeIconsTest() { testing::EnsureApplication(); }
};

TEST_F(TreeIconsTest, SevenPicturesOfSixteenPixelsOnAClearGround) {
  for (int i = 0; i < kTreeImageCount; ++i) {
    SCOPED_TRACE(i);
    const QImage image = Picture(i);
    ASSERT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(15, 15).alpha(), 0);
    for (int j = 0; j < i; ++j) EXPECT_NE(image, Picture(j)) << j;
  }
  // Tower, box and camera are different pictures, none of them red.
  EXPECT_EQ(RedPixels(Picture(kImagePcOnline)), 0);
  EXPECT_EQ(RedPixels(Picture(kImageBoxOnline)), 0);
  EXPECT_EQ(RedPixels(Picture(kImageChannel)), 0);
}

// Offline and backup pictures are the plain tower or box with a red mark on
// top: every pixel is the plain picture's or red.
TEST_F(TreeIconsTest, CrossAndArrowAreRedMarksOverThePlainPicture) {
  struct Case {
    int image, plain;
    bool cross;
  };
  const Case cases[] = {
      {kImagePcOffline, kImagePcOnline, true},
      {kImageBoxOffline, kImageBoxOnline, true},
      {kImagePcBackup, kImagePcOnline, false},
      {kImageBoxBackup, kImageBoxOnline, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const QImage marked = Picture(c.image);
    const QImage plain = Picture(c.plain);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const QColor m = marked.pixelColor(x, y);
        if (!IsRed(m)) {
          EXPECT_EQ(m, plain.pixelColor(x, y)) << x << "," << y;
        }
      }
    }
    EXPECT_GT(RedPixels(marked), 20);
    // A cross covers both diagonals; the arrow stands right of the middle and
    // leaves the upper left corner alone.
    EXPECT_EQ(IsRed(marked.pixelColor(4, 4)), c.cross);
    EXPECT_EQ(IsRed(marked.pixelColor(4, 12)), c.cross);
    EXPECT_TRUE(IsRed(marked.pixelColor(c.cross ? 12 : 11, c.cross ? 4 : 3)));
  }
}

}  // namespace
}  // namespace config_ui
