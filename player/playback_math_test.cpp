#include "player/playback_math.h"

#include <gtest/gtest.h>

namespace player {
namespace {

TEST(PlaybackMath, TotalTimeTakesZeroSecondsAsOne) {
  EXPECT_EQ(TotalTimeMs(0), 1000u);
  EXPECT_EQ(TotalTimeMs(1), 1000u);
  EXPECT_EQ(TotalTimeMs(1800), 1800000u);
}

TEST(PlaybackMath, SliderFollowsThePlayedTime) {
  struct Case {
    std::uint32_t played, total;
    int position;
  };
  // 899999 * 100 / 1800000 is 49.99…, cut to 49. A played time past the total is not held at 100:
  // 1999 of 1000 gives 199.
  const Case cases[] = {
      {0, 1800000, 0},
      {90000, 1800000, 5},
      {899999, 1800000, 49},
      {1800000, 1800000, 100},
      {1999, 1000, 199},
      {123, 0, 0},
      // A whole day: played * 100 does not fit in 32 bits.
      {43200000, 86400000, 50},
      {86400000, 86400000, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SliderPosition(c.played, c.total), c.position) << c.played << "/" << c.total;
  }
}

TEST(PlaybackMath, SeekTimeFromTheSlider) {
  EXPECT_EQ(SeekTimeMs(50, 1800000), 900000u);
  EXPECT_EQ(SeekTimeMs(0, 1800000), 0u);
  EXPECT_EQ(SeekTimeMs(100, 1800000), 1800000u);
  EXPECT_EQ(SeekTimeMs(33, 1000), 330u);
  // The product 8,553,600,000 needs 64 bits before the division.
  EXPECT_EQ(SeekTimeMs(99, 86400000), 85536000u);
  EXPECT_EQ(SeekTimeMs(-1, 1000), 0u);
}

}  // namespace
}  // namespace player
