// The system beep.
#pragma once

#include "platform/win_types.h"

namespace platform {

// Plays the tone through ALSA when a sound device opens; always lasts
// durationMs.
BOOL Beep(DWORD frequencyHz, DWORD durationMs);

}  // namespace platform
