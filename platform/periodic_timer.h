// The periodic timer. The callback runs on one thread of its own, never
// overlapping itself; killing a timer waits for a running callback to end,
// and no callback runs afterwards.
#pragma once

#include <functional>

#include "platform/win_types.h"

namespace platform {

// Returns a timer id, 0 on failure.
UINT timeSetEvent(UINT periodMs, UINT resolution, std::function<void()> callback);
// Must not be called from the timer's own callback.
void timeKillEvent(UINT timerId);

}  // namespace platform
