// The receive loop both ends of a connection run: bytes from the socket
// through the frame decoder to a handler.
#pragma once

#include <cstddef>
#include <functional>

#include "devices/protocol/frame.h"

namespace protocol {

// Reads frames from fd until the peer closes, a read fails, a frame is
// malformed, or handle returns false. The frame handed over is reused for
// the next one, so payloads keep their capacity.
void ReceiveFrames(int fd, std::size_t bufferSize, const std::function<bool(const Frame&)>& handle);

}  // namespace protocol
