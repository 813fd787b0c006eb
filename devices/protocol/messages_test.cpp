/*
 * Checks that messages survive encoding and parsing, and that malformed payloads are refused. Both
 * tests pass their frames through Decode, which feeds a FrameReader from memory, so the framing is
 * exercised along with the fields.
 */
#include "devices/protocol/messages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/testing/local_time.h"

namespace protocol {
namespace {

// Decodes a whole encoded frame back into its payload.
Frame Decode(const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  // Stands in for a socket: hands out at most the bytes asked for, moves at forward, and returns 0
  // once the frame is used up, like an end of stream.
  FrameReader reader([&](std::uint8_t* out, std::size_t size) -> long {
    const std::size_t n = std::min(size, bytes.size() - at);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + n), out);
    at += n;
    return static_cast<long>(n);
  });
  Frame f;
  // EXPECT rather than ASSERT, because ASSERT macros only work in functions that return void.
  EXPECT_TRUE(reader.Next(f));
  // Bytes left over would mean the frame's length field is smaller than what was encoded.
  EXPECT_EQ(at, bytes.size());
  return f;
}

TEST(Messages, RoundTrip) {
  // The empty middle name must come back as an entry of its own, or later channels would shift.
  LoginResult login{true, 3, {"Front", "", "Back"}};
  auto f = Decode(Encode(login));
  ASSERT_EQ(f.type, MessageType::LoginResult);
  LoginResult back;
  ASSERT_TRUE(Parse(f.payload, back));
  EXPECT_TRUE(back.accepted);
  EXPECT_EQ(back.deviceType, 3);
  EXPECT_EQ(back.channelNames, login.channelNames);

  SearchResult search;
  search.files.push_back({2, platform::testing::Fields(2026, 12, 18, 1, 2, 3),
                          platform::testing::Fields(2026, 12, 18, 4, 5, 6)});
  f = Decode(Encode(search));
  SearchResult searchBack;
  ASSERT_TRUE(Parse(f.payload, searchBack));
  ASSERT_EQ(searchBack.files.size(), 1u);
  EXPECT_EQ(searchBack.files[0].recordType, 2);
  EXPECT_EQ(searchBack.files[0].end.wMinute, 5);

  // The negative offset crosses the wire as unsigned FFFFFFFB and must come back as -5.
  PlayRequest play{7, 12, -5, 3600};
  f = Decode(Encode(play));
  PlayRequest playBack;
  ASSERT_TRUE(Parse(f.payload, playBack));
  EXPECT_EQ(playBack.channel, 7);
  EXPECT_EQ(playBack.index, 12u);
  EXPECT_EQ(playBack.startOffset, -5);
  EXPECT_EQ(playBack.endOffset, 3600);

  const std::uint8_t bytes[] = {9, 8, 7};
  // EncodeData builds its header itself, so this also shows that FrameReader accepts that layout.
  f = Decode(EncodeData(42, bytes, sizeof(bytes)));
  std::uint32_t stream = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  // data points into f.payload, so f must not be reassigned before the checks below.
  ASSERT_TRUE(ParseData(f.payload, stream, data, size));
  EXPECT_EQ(stream, 42u);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(data[2], 7);
}

TEST(Messages, ParsersRejectShortLongAndOutOfBoundPayloads) {
  const auto login = Decode(Encode(LoginResult{true, 0, {"A", "B"}})).payload;
  LoginResult lr;
  // Tries every proper prefix. The payload is 1 + 2 + 2 bytes and two names of 3 bytes each, 11 in
  // all, so the cuts fall between fields as well as inside them.
  for (std::size_t n = 0; n < login.size(); ++n) {
    EXPECT_FALSE(Parse(std::vector<std::uint8_t>(login.begin(), login.begin() + n), lr)) << n;
  }
  auto trailing = login;
  trailing.push_back(0);
  EXPECT_FALSE(Parse(trailing, lr));

  // 65 channels is more than a record holds.
  LoginResult tooMany{true, 0, std::vector<std::string>(65, "x")};
  // Encode sets no limit on the count, which lets the test build a frame that only Parse refuses.
  EXPECT_FALSE(Parse(Decode(Encode(tooMany)).payload, lr));
  // A channel name longer than its 32-byte field with its terminator.
  LoginResult longName{true, 0, {std::string(32, 'n')}};
  EXPECT_FALSE(Parse(Decode(Encode(longName)).payload, lr));

  SearchResult badTime;
  // Only the start has a bad month; the end is valid, so the refusal must come from the check on
  // start.
  badTime.files.push_back({1, platform::testing::Fields(2026, 13, 1, 0, 0, 0),
                           platform::testing::Fields(2026, 12, 1, 0, 0, 0)});
  SearchResult sr;
  EXPECT_FALSE(Parse(Decode(Encode(badTime)).payload, sr));

  StatusNotice over{1, 101};
  StatusNotice st;
  EXPECT_FALSE(Parse(Decode(Encode(over)).payload, st));
}

}  // namespace
}  // namespace protocol
