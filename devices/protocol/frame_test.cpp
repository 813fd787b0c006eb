/*
 * Exercises the frame reader without a cipher, on streams held in memory. From stands in for the
 * socket and limits how much each read returns, so the same bytes can arrive whole or in
 * fragments. Header builds the first five bytes alone, which allows lengths and types that do not
 * fit what follows.
 */
#include "devices/protocol/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace protocol {
namespace {

std::vector<std::uint8_t> Header(std::uint32_t length, std::uint8_t type) {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24), type};
}

// Hands out the bytes at most step at a time, then reports the end.
ByteSource From(std::vector<std::uint8_t> bytes, std::size_t step) {
  // The position is shared because the lambda's own captures are const and std::function may copy
  // it.
  auto at = std::make_shared<std::size_t>(0);
  return [bytes = std::move(bytes), step, at](std::uint8_t* out, std::size_t size) -> long {
    // Once all bytes are handed out this is 0, which the reader takes as the end of the stream.
    const std::size_t n = std::min({size, step, bytes.size() - *at});
    std::memcpy(out, bytes.data() + *at, n);
    *at += n;
    return static_cast<long>(n);
  };
}

TEST(FrameReader, ReassemblesFramesHoweverTheBytesArrive) {
  std::vector<std::uint8_t> stream = EncodeFrame(MessageType::Stop, {1, 2, 3, 4});
  const auto second = EncodeFrame(MessageType::Logout, {});
  // The largest data block exceeds the reader's buffer, so its bulk takes the direct path into the
  // payload.
  std::vector<std::uint8_t> large(kMaxDataChunk, 0);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  const auto third = EncodeFrame(MessageType::Data, large);
  stream.insert(stream.end(), second.begin(), second.end());
  stream.insert(stream.end(), third.begin(), third.end());

  // Steps of 1 and 3 split even the length field across reads.
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
    FrameReader reader(From(stream, step));
    Frame f;
    ASSERT_TRUE(reader.Next(f)) << step;
    EXPECT_EQ(f.type, MessageType::Stop);
    EXPECT_EQ(f.payload, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    ASSERT_TRUE(reader.Next(f)) << step;
    EXPECT_EQ(f.type, MessageType::Logout);
    EXPECT_TRUE(f.payload.empty());
    ASSERT_TRUE(reader.Next(f)) << step;
    EXPECT_EQ(f.type, MessageType::Data);
    EXPECT_EQ(f.payload, large);
    EXPECT_FALSE(reader.Next(f)) << step;  // the end of the stream
  }
}

TEST(FrameReader, RejectsBadHeadersForGood) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"zero length", Header(0, 1)},
      {"over the bound", Header(kMaxFrameLength + 1, 10)},
      {"huge length", Header(0xFFFFFFFF, 10)},
      {"type 0", Header(1, 0)},
      {"unknown type", Header(1, kLastMessageType + 1)},
      {"cut short", Header(9, 10)},
  };
  for (const auto& c : cases) {
    // A good frame afterwards does not revive the stream (nor complete
    // the frame cut short).
    auto bytes = c.bytes;
    // The frame cut short promises 8 payload bytes, and this one supplies only 5, so the read
    // still runs into the end.
    const auto good = EncodeFrame(MessageType::Logout, {});
    bytes.insert(bytes.end(), good.begin(), good.end());
    FrameReader reader(From(bytes, bytes.size()));
    Frame f;
    EXPECT_FALSE(reader.Next(f)) << c.what;
    // The second call must fail without parsing the good frame that may be next in the stream.
    EXPECT_FALSE(reader.Next(f)) << c.what;
  }
}

TEST(FrameReader, TakesTheLargestFrameAndNothingLarger) {
  for (const std::uint32_t length : {kMaxFrameLength, kMaxFrameLength + 1}) {
    std::vector<std::uint8_t> bytes = Header(length, 10);
    // All the bytes the length announces are present, so the larger frame can fail only for its
    // length.
    bytes.resize(4 + length, 0xAB);
    FrameReader reader(From(bytes, 1 << 20));
    Frame f;
    EXPECT_EQ(reader.Next(f), length == kMaxFrameLength) << length;
  }
}

}  // namespace
}  // namespace protocol
