#include "player/playback_math.h"

namespace player {

std::uint32_t TotalTimeMs(std::uint32_t fileSeconds) {
  return (fileSeconds == 0 ? 1u : fileSeconds) * 1000u;
}

// 64-bit products: a day-long recording (86,400,000 ms) times 100 does not
// fit in 32 bits.
int SliderPosition(std::uint32_t playedMs, std::uint32_t totalMs) {
  if (totalMs == 0) return 0;
  return static_cast<int>(std::uint64_t{playedMs} * 100u / totalMs);
}

std::uint32_t SeekTimeMs(int position, std::uint32_t totalMs) {
  if (position < 0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(position) * totalMs / 100u);
}

}  // namespace player
