// Arithmetic of the position slider (range 0 ... 100) and the file length.
#pragma once

#include <cstdint>

namespace player {

// File length in milliseconds from the library's seconds; 0 counts as 1 so
// that the position never divides by zero.
std::uint32_t TotalTimeMs(std::uint32_t fileSeconds);

// Slider position for the time played: played * 100 / total, remainder
// dropped.
int SliderPosition(std::uint32_t playedMs, std::uint32_t totalMs);

// Time to seek to for a slider position: position * total / 100.
std::uint32_t SeekTimeMs(int position, std::uint32_t totalMs);

}  // namespace player
