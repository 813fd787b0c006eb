#include "devices/protocol/frame.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

std::vector<std::uint8_t> Header(std::uint32_t length, std::uint8_t type) {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24), type};
}

TEST(FrameDecoder, ReassemblesFramesSplitAtEveryByte) {
  std::vector<std::uint8_t> stream = EncodeFrame(MessageType::Stop, {1, 2, 3, 4});
  const auto second = EncodeFrame(MessageType::Logout, {});
  stream.insert(stream.end(), second.begin(), second.end());

  FrameDecoder decoder;
  std::vector<Frame> frames;
  for (std::uint8_t byte : stream) {
    decoder.Feed(&byte, 1);
    Frame f;
    while (decoder.Next(f) == FrameDecoder::Result::Frame) frames.push_back(f);
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].type, MessageType::Stop);
  EXPECT_EQ(frames[0].payload, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(frames[1].type, MessageType::Logout);
  EXPECT_TRUE(frames[1].payload.empty());
}

TEST(FrameDecoder, RejectsBadHeadersForGood) {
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
  };
  for (const auto& c : cases) {
    FrameDecoder decoder;
    decoder.Feed(c.bytes.data(), c.bytes.size());
    Frame f;
    EXPECT_EQ(decoder.Next(f), FrameDecoder::Result::Error) << c.what;
    // A good frame afterwards does not revive the stream.
    const auto good = EncodeFrame(MessageType::Logout, {});
    decoder.Feed(good.data(), good.size());
    EXPECT_EQ(decoder.Next(f), FrameDecoder::Result::Error) << c.what;
  }
}

TEST(FrameDecoder, WaitsForTheWholeLargestFrame) {
  std::vector<std::uint8_t> payload(kMaxFrameLength - 1, 0xAB);
  const auto frame = EncodeFrame(MessageType::Data, payload);
  FrameDecoder decoder;
  decoder.Feed(frame.data(), frame.size() - 1);
  Frame f;
  EXPECT_EQ(decoder.Next(f), FrameDecoder::Result::NeedMore);
  decoder.Feed(&frame.back(), 1);
  ASSERT_EQ(decoder.Next(f), FrameDecoder::Result::Frame);
  EXPECT_EQ(f.payload.size(), payload.size());
  EXPECT_EQ(decoder.Next(f), FrameDecoder::Result::NeedMore);
}

}  // namespace
}  // namespace protocol
