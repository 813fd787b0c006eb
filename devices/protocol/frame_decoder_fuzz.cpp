// Feeds arbitrary bytes to the frame decoder and every message parser: none
// may crash, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "devices/protocol/frame.h"
#include "devices/protocol/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  protocol::FrameDecoder decoder;
  // Split the input in two feeds, so partial headers are exercised too.
  const std::size_t half = size / 2;
  decoder.Feed(data, half);
  protocol::Frame frame;
  for (int round = 0; round < 2; ++round) {
    while (decoder.Next(frame) == protocol::FrameDecoder::Result::Frame) {
      const auto& p = frame.payload;
      protocol::LoginRequest a;
      protocol::Challenge b;
      protocol::LoginProof c;
      protocol::LoginResult d;
      protocol::RightNotice e;
      protocol::SearchRequest f;
      protocol::SearchResult g;
      protocol::PlayRequest h;
      protocol::PlayResult i;
      protocol::StatusNotice j;
      protocol::StopRequest k;
      (void)protocol::Parse(p, a);
      (void)protocol::Parse(p, b);
      (void)protocol::Parse(p, c);
      (void)protocol::Parse(p, d);
      (void)protocol::Parse(p, e);
      (void)protocol::Parse(p, f);
      (void)protocol::Parse(p, g);
      (void)protocol::Parse(p, h);
      (void)protocol::Parse(p, i);
      (void)protocol::Parse(p, j);
      (void)protocol::Parse(p, k);
      std::uint32_t stream;
      const std::uint8_t* bytes;
      std::size_t n;
      (void)protocol::ParseData(p, stream, bytes, n);
    }
    decoder.Feed(data + half, size - half);
  }
  return 0;
}
