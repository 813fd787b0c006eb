/*
 * Checks that Beep reports success and blocks for at least the requested milliseconds, at
 * frequencies from 10 to 40000 and for a zero duration.
 */
#include "platform/sound.h"

#include <gtest/gtest.h>

#include "platform/sync.h"

namespace platform {
namespace {

TEST(SoundTest, BeepLastsAtLeastItsDuration) {
  struct Case {
    DWORD frequency;
    DWORD duration;
  } cases[] = {{880, 60}, {10, 30}, {40000, 30}, {440, 0}};
  for (const Case& c : cases) {
    std::uint64_t start = GetTickCount64();
    EXPECT_EQ(Beep(c.frequency, c.duration), TRUE);
    EXPECT_GE(GetTickCount64() - start, c.duration) << c.frequency;
  }
}

}  // namespace
}  // namespace platform
