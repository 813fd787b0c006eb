/*
 * Passes the bytes of a socket through a decoder and hands each finished frame to the handler, in
 * order.
 */
#include "devices/protocol/frame_reader.h"

#include <vector>

#include "devices/protocol/socket.h"

namespace protocol {

void ReceiveFrames(int fd, std::size_t bufferSize,
                   const std::function<bool(const Frame&)>& handle) {
  FrameDecoder decoder;
  std::vector<std::uint8_t> buffer(bufferSize);
  Frame frame;
  bool open = true;
  while (open) {
    const long n = ReceiveSome(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    decoder.Feed(buffer.data(), static_cast<std::size_t>(n));
    // One read can complete several frames, so the decoder is drained before the next read.
    FrameDecoder::Result r;
    while (open && (r = decoder.Next(frame)) == FrameDecoder::Result::Frame) open = handle(frame);
    if (r == FrameDecoder::Result::Error) open = false;
  }
}

}  // namespace protocol
