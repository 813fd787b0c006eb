// Decoded video frames handed to a window.
//
// A player library loaded at run time draws into the window handle it was
// given; the window's owner registers a sink under that handle. The registry
// is one per process, so libraries and the program meet in it.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace platform {

// 32-bit pixels 0xAARRGGBB in native byte order, rows of stride bytes.
struct VideoFrame {
  int width;
  int height;
  int stride;
  const std::uint8_t* pixels;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Called from the player's own thread, under the registry lock: copy the
  // pixels and return; never block or call back into the registry.
  virtual void DrawFrame(const VideoFrame& frame) = 0;
};

// One sink per window; registering again replaces the sink, and a null
// sink removes it.
void RegisterFrameSink(HWND hwnd, FrameSink* sink);
// After this returns, the sink receives no further frames.
void UnregisterFrameSink(HWND hwnd);
// Hands the frame to the window's sink; false when the window has none.
bool DrawFrame(HWND hwnd, const VideoFrame& frame);

}  // namespace platform
