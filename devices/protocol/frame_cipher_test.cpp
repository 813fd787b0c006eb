/*
 * Checks both ciphers for what a receiver must refuse: frames altered, dropped, repeated, swapped
 * or sealed under another key. The fixture seals numbered frames with one sender and counts how
 * many a new receiver opens before the first failure. A last test sends sealed frames through
 * FrameReader, to show that a failed tag ends the stream there.
 */
#include "devices/protocol/frame_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "devices/protocol/auth.h"
#include "devices/protocol/frame.h"

namespace protocol {
namespace {

struct Sealed {
  std::uint8_t header[5];
  std::vector<std::uint8_t> payload;
  std::uint8_t tag[kTagSize];
};

class Cipher : public ::testing::TestWithParam<Aead> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitCrypto());
    // Skipping in SetUp keeps the test body from running at all.
    if (!AeadAvailable(GetParam())) GTEST_SKIP() << "not on this processor";
    key_.fill(3);
  }
  std::vector<Sealed> SealMany(int n) {
    FrameCipher sender(GetParam(), key_);
    std::vector<Sealed> out;
    for (int i = 0; i < n; ++i) {
      // The cipher authenticates the header but does not interpret it, so the length 9 need not
      // match the 100 payload bytes.
      Sealed s{{9, 0, 0, 0, static_cast<std::uint8_t>(MessageType::Data)},
               std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(i)),
               {}};
      EXPECT_TRUE(sender.Seal(s.header, 5, s.payload.data(), s.payload.size(), s.tag));
      out.push_back(s);
    }
    return out;
  }
  // Opens the frames in the order given; the count opened before the first
  // that did not.
  int OpenAll(std::vector<Sealed> frames, const SessionKey& key) {
    // A new receiver counts from 0 as the sender did. The frames came by value, since Open
    // overwrites their payloads.
    FrameCipher receiver(GetParam(), key);
    int opened = 0;
    for (auto& f : frames) {
      if (!receiver.Open(f.header, 5, f.payload.data(), f.payload.size(), f.tag)) break;
      // Each payload is filled with its frame's index, so this also proves the order.
      EXPECT_EQ(f.payload, std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(opened)));
      ++opened;
    }
    return opened;
  }
  SessionKey key_;
};

TEST_P(Cipher, OpensOnlyTheUnchangedFramesInTheirOrder) {
  const auto frames = SealMany(4);
  EXPECT_EQ(OpenAll(frames, key_), 4);
  EXPECT_NE(frames[0].payload, std::vector<std::uint8_t>(100, 0));  // not in clear

  auto flipped = frames;
  flipped[1].payload[50] ^= 0x10;
  EXPECT_EQ(OpenAll(flipped, key_), 1);

  auto header = frames;
  header[1].header[4] = static_cast<std::uint8_t>(MessageType::Status);
  EXPECT_EQ(OpenAll(header, key_), 1);

  auto dropped = frames;
  // Frame 2 now arrives where the receiver expects nonce 1, so only frame 0 opens.
  dropped.erase(dropped.begin() + 1);
  EXPECT_EQ(OpenAll(dropped, key_), 1);

  auto replayed = frames;
  // The order becomes 0, 1, 1, 2, 3; the second copy of frame 1 meets nonce 2 and fails after two
  // have opened.
  replayed.insert(replayed.begin() + 2, frames[1]);
  EXPECT_EQ(OpenAll(replayed, key_), 2);

  auto reordered = frames;
  std::swap(reordered[1], reordered[2]);
  EXPECT_EQ(OpenAll(reordered, key_), 1);

  SessionKey other = key_;
  other[31] ^= 1;  // another session's key
  EXPECT_EQ(OpenAll(frames, other), 0);
}

TEST_P(Cipher, TheReaderEndsAtTheFirstFrameThatDoesNotOpen) {
  // Two sealed frames as they travel: header, ciphertext, tag.
  FrameCipher sender(GetParam(), key_);
  std::vector<std::uint8_t> stream;
  for (int i = 0; i < 2; ++i) {
    // Larger than the reader's 64 KiB buffer, so each payload is put together from more than one
    // fill.
    std::vector<std::uint8_t> payload(70000, static_cast<std::uint8_t>(i + 1));
    std::uint8_t header[5] = {0, 0, 0, 0, static_cast<std::uint8_t>(MessageType::Data)};
    // 70017 here: type, payload and tag. It goes into the header before Seal, because the reader
    // authenticates the header as received.
    const auto length = static_cast<std::uint32_t>(1 + payload.size() + kTagSize);
    std::memcpy(header, &length, 4);
    std::uint8_t tag[kTagSize];
    ASSERT_TRUE(sender.Seal(header, 5, payload.data(), payload.size(), tag));
    stream.insert(stream.end(), header, header + 5);
    stream.insert(stream.end(), payload.begin(), payload.end());
    stream.insert(stream.end(), tag, tag + kTagSize);
  }
  for (const bool flip : {false, true}) {
    auto bytes = stream;
    // The last 16 bytes are the tag, so this changes ciphertext of the second frame and leaves the
    // first intact.
    if (flip) bytes[bytes.size() - 100] ^= 1;
    std::size_t at = 0;
    FrameReader reader([&](std::uint8_t* out, std::size_t size) -> long {
      const std::size_t n = std::min(size, bytes.size() - at);
      std::memcpy(out, bytes.data() + at, n);
      at += n;
      return static_cast<long>(n);
    });
    // Each pass needs a new cipher, whose counter starts at 0 again.
    reader.SetCipher(std::make_unique<FrameCipher>(GetParam(), key_));
    Frame f;
    ASSERT_TRUE(reader.Next(f)) << flip;
    EXPECT_EQ(f.payload, std::vector<std::uint8_t>(70000, 1));
    EXPECT_EQ(reader.Next(f), !flip);
    if (!flip) {
      EXPECT_EQ(f.payload, std::vector<std::uint8_t>(70000, 2));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Aeads, Cipher, ::testing::Values(Aead::Aes256Gcm, Aead::ChaCha20Poly1305));

}  // namespace
}  // namespace protocol
