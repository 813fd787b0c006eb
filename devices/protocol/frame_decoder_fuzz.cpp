// Feeds arbitrary bytes to the frame reader and every message parser: none
// may crash, read out of bounds or allocate without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "devices/protocol/frame.h"
#include "devices/protocol/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes arrive in pieces of varying size, so partial headers and
  // payloads are exercised too.
  std::size_t at = 0;
  std::size_t piece = 1;
  protocol::FrameReader reader([&](std::uint8_t* out, std::size_t room) -> long {
    const std::size_t n = std::min({room, piece, size - at});
    std::memcpy(out, data + at, n);
    at += n;
    piece = piece % 4099 * 3 + 1;
    return static_cast<long>(n);
  });
  protocol::Frame frame;
  while (reader.Next(frame)) {
    const auto& p = frame.payload;
    protocol::Hello a;
    protocol::HelloReply b;
    protocol::ShareReply c;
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
    protocol::Share l;
    protocol::Confirm m;
    protocol::Refused n;
    (void)protocol::Parse(p, l);
    (void)protocol::Parse(p, m);
    (void)protocol::Parse(p, n);
    std::uint32_t stream;
    const std::uint8_t* bytes;
    std::size_t size;
    (void)protocol::ParseData(p, stream, bytes, size);
  }
  return 0;
}
