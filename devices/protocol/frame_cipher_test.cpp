/*
 * Exercises FrameCipher, first alone and then behind FrameReader, once for each AEAD. A sender
 * seals numbered payloads; a receiver built with the same key has to open them in sealing order
 * and stop at the first one that was changed, missing, repeated or moved. SealMany and OpenAll
 * call the cipher directly, while SealedStream and Over turn frames into a byte stream that a
 * reader consumes. Sender and receiver share nothing but the key, so each test starts both from a
 * fresh FrameCipher to have their positions agree.
 */
#include "devices/protocol/frame_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "devices/protocol/auth.h"
#include "devices/protocol/frame.h"

namespace protocol {
namespace {

// One sealed frame kept in its parts, so a test can damage the header, payload or tag separately.
struct Sealed {
  std::uint8_t header[5];
  std::vector<std::uint8_t> payload;
  std::uint8_t tag[kTagSize];
};

class Cipher : public ::testing::TestWithParam<Aead> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitCrypto());
    // Skipping in SetUp keeps the test body from running, so an AEAD the processor lacks does not
    // count as a failure.
    if (!AeadAvailable(GetParam())) GTEST_SKIP() << "not on this processor";
    key_.fill(3);
  }
  std::vector<Sealed> SealMany(int n) {
    FrameCipher sender(GetParam(), key_);
    std::vector<Sealed> out;
    for (int i = 0; i < n; ++i) {
      // The length bytes stay at 9 for a payload of 100 because no reader parses these frames: the
      // five header bytes are only authenticated as they stand. Frame i is filled with the value
      // i, which OpenAll relies on.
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
    // Opening works in place, hence the frames taken by value: the caller's sealed copies stay
    // usable for the next case. Since the loop stops at the first failure, the number opened is
    // also the fill value expected of the next frame.
    FrameCipher receiver(GetParam(), key);
    int opened = 0;
    for (auto& f : frames) {
      if (!receiver.Open(f.header, 5, f.payload.data(), f.payload.size(), f.tag)) break;
      EXPECT_EQ(f.payload, std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(opened)));
      ++opened;
    }
    return opened;
  }
  // Data frames as they travel, their payloads all 1, all 2, ...
  std::vector<std::uint8_t> SealedStream(int n, std::size_t size) {
    FrameCipher sender(GetParam(), key_);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < n; ++i) {
      std::vector<std::uint8_t> payload(size, static_cast<std::uint8_t>(i + 1));
      Envelope envelope;
      // Wrap seals payload where it lies, so the bytes appended below are already ciphertext.
      EXPECT_TRUE(Wrap(&sender, MessageType::Data, payload.data(), payload.size(), envelope));
      bytes.insert(bytes.end(), envelope.header, envelope.header + 5);
      bytes.insert(bytes.end(), payload.begin(), payload.end());
      bytes.insert(bytes.end(), envelope.tag, envelope.tag + envelope.tagSize);
    }
    return bytes;
  }
  static ByteSource Over(std::vector<std::uint8_t> bytes) {
    // The position sits behind a shared pointer because the lambda's captures are const, and so
    // that copies of the source advance together. Once all bytes are handed out it returns 0, the
    // end of the stream.
    auto at = std::make_shared<std::size_t>(0);
    return [bytes = std::move(bytes), at](std::uint8_t* out, std::size_t size) -> long {
      const std::size_t n = std::min(size, bytes.size() - *at);
      std::memcpy(out, bytes.data() + *at, n);
      *at += n;
      return static_cast<long>(n);
    };
  }
  SessionKey key_;
};

TEST_P(Cipher, OpensOnlyTheUnchangedFramesInTheirOrder) {
  const auto frames = SealMany(4);
  EXPECT_EQ(OpenAll(frames, key_), 4);
  EXPECT_NE(frames[0].payload, std::vector<std::uint8_t>(100, 0));  // not in clear

  auto flipped = frames;
  // Frame 0 still opens and the damaged frame 1 ends the run, so the count is 1.
  flipped[1].payload[50] ^= 0x10;
  EXPECT_EQ(OpenAll(flipped, key_), 1);

  auto header = frames;
  header[1].header[4] = static_cast<std::uint8_t>(MessageType::Status);
  EXPECT_EQ(OpenAll(header, key_), 1);

  auto dropped = frames;
  // What arrives is 0, 2, 3: frame 2 is intact but stands in the place of frame 1, and so fails.
  dropped.erase(dropped.begin() + 1);
  EXPECT_EQ(OpenAll(dropped, key_), 1);

  auto replayed = frames;
  // What arrives is 0, 1, 1, 2, 3: the first two open, and the second copy of frame 1 fails.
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
  const std::vector<std::uint8_t> stream = SealedStream(2, 70000);
  for (const bool flip : {false, true}) {
    auto bytes = stream;
    // This byte lies in the second frame's payload, ahead of its tag, so the first frame must
    // still be handed over.
    if (flip) bytes[bytes.size() - 100] ^= 1;
    FrameReader reader(Over(std::move(bytes)));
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

TEST_P(Cipher, FramesLeftSealedOpenOnlyInTheOrderRead) {
  FrameReader reader(Over(SealedStream(3, 1000)));
  // Without a key the reader can only split the stream into frames; it marks them sealed and
  // leaves the opening to OpenFrame.
  reader.ExpectSealed();
  std::vector<Frame> frames(3);
  for (auto& f : frames) {
    ASSERT_TRUE(reader.Next(f));
    EXPECT_TRUE(f.sealed);
    // The clear payload repeats one byte 1000 times, so comparing with a run of its own first byte
    // shows whether it is still sealed.
    EXPECT_NE(f.payload, std::vector<std::uint8_t>(1000, f.payload[0]));  // not in clear
  }
  Frame end;
  EXPECT_FALSE(reader.Next(end));

  {
    // A new receiver expects the first frame, so the second one fails although nothing in it
    // changed. Copies are used because OpenFrame alters the frame it opens.
    FrameCipher receiver(GetParam(), key_);
    auto reordered = frames;
    EXPECT_FALSE(OpenFrame(receiver, reordered[1]));
  }
  {
    FrameCipher receiver(GetParam(), key_);
    auto changed = frames;
    changed[0].type = MessageType::Status;  // the header is authenticated too
    EXPECT_FALSE(OpenFrame(receiver, changed[0]));
  }
  FrameCipher receiver(GetParam(), key_);
  auto opened = frames;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(OpenFrame(receiver, opened[i])) << i;
    EXPECT_FALSE(opened[i].sealed);
    EXPECT_EQ(opened[i].payload, std::vector<std::uint8_t>(1000, static_cast<std::uint8_t>(i + 1)));
  }
  // Opened frames are not opened again, and a replayed one does not open.
  EXPECT_FALSE(OpenFrame(receiver, opened[2]));
  // This copy is still sealed, unlike opened[2], so here it is the receiver's position, already
  // past the third frame, that makes it fail.
  auto replayed = frames[2];
  EXPECT_FALSE(OpenFrame(receiver, replayed));
}

// A frame of only a type has no payload bytes: its pointer is null, which
// neither cipher may be handed.
TEST_P(Cipher, AnEmptyPayloadSealsAndOpensAndIsStillAuthenticated) {
  std::vector<std::uint8_t> stream;
  {
    FrameCipher sender(GetParam(), key_);
    for (const MessageType type : {MessageType::Right, MessageType::Status}) {
      Envelope envelope;
      ASSERT_TRUE(Wrap(&sender, type, nullptr, 0, envelope));
      stream.insert(stream.end(), envelope.header, envelope.header + 5);
      stream.insert(stream.end(), envelope.tag, envelope.tag + envelope.tagSize);
    }
  }
  for (const bool flip : {false, true}) {
    auto bytes = stream;
    // The first frame takes 5 header bytes, no payload and kTagSize tag bytes; 5 more skip the
    // second header.
    if (flip) bytes[5 + kTagSize + 5] ^= 1;  // the second frame's tag
    FrameReader reader(Over(std::move(bytes)));
    reader.SetCipher(std::make_unique<FrameCipher>(GetParam(), key_));
    Frame f;
    ASSERT_TRUE(reader.Next(f)) << flip;
    EXPECT_EQ(f.type, MessageType::Right);
    EXPECT_TRUE(f.payload.empty());
    EXPECT_EQ(reader.Next(f), !flip);
  }
}

INSTANTIATE_TEST_SUITE_P(Aeads, Cipher, ::testing::Values(Aead::Aes256Gcm, Aead::ChaCha20Poly1305));

}  // namespace
}  // namespace protocol
