// Fixed waits of the storage room; tests shrink them, programs never do.
#pragma once

#include "platform/win_types.h"

namespace storage {

// The disk-full alarm: beepCount tones, each followed by a pause.
struct StorageTiming {
  int beepCount = 7;
  platform::DWORD beepFrequencyHz = 1000;
  platform::DWORD beepDurationMs = 1000;
  platform::DWORD beepPauseMs = 300;
};

}  // namespace storage
