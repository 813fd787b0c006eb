/*
 * Runs FrameSender over a local socket pair, with a FrameReader at the other end where the frames
 * are to be received. Covered are the order of frames sealed by several threads, the switch from
 * clear to sealed, failure once the peer is gone, and destruction while a send is blocked.
 */
#include "devices/protocol/frame_sender.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "devices/protocol/auth.h"
#include "devices/protocol/messages.h"
#include "devices/protocol/socket.h"

namespace protocol {
namespace {

class Sender : public ::testing::TestWithParam<Aead> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitCrypto());
    if (!AeadAvailable(GetParam())) GTEST_SKIP() << "not on this processor";
    key_.fill(7);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ours_ = Socket(fds[0]);
    theirs_ = Socket(fds[1]);
  }
  SessionKey key_;
  Socket ours_;
  Socket theirs_;
};

constexpr int kThreads = 3;
constexpr int kFramesEach = 40;
constexpr std::size_t kBlock = 200000;  // more than the socket buffers hold

// Gives thread 0 the values 0 to 39, thread 1 50 to 89 and thread 2 100 to 139, so no two data
// frames share a fill.
std::uint8_t Fill(int thread, int n) {
  return static_cast<std::uint8_t>(thread * 50 + n);
}

TEST_P(Sender, FramesOfManyThreadsArriveWholeAndInTheOrderSealed) {
  FrameSender sender(ours_.Fd());
  // Clear until the cipher is set, sealed after.
  ASSERT_TRUE(sender.Send(Encode(StopRequest{99})));
  sender.SetCipher(std::make_unique<FrameCipher>(GetParam(), key_));
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&sender, t] {
      // Two buffers in turn: a payload is left alone only until the next
      // call returns, then it is written over.
      std::vector<std::uint8_t> buffers[2] = {std::vector<std::uint8_t>(kBlock),
                                              std::vector<std::uint8_t>(kBlock)};
      for (int n = 0; n < kFramesEach; ++n) {
        std::vector<std::uint8_t>& b = buffers[n % 2];
        b.assign(kBlock, Fill(t, n));
        b[0] = static_cast<std::uint8_t>(t);
        b[1] = static_cast<std::uint8_t>(n);
        // True for n = 9, 19, 29 and 39: four notices per thread, 12 in all, mixed in with the
        // data frames.
        if (n % 10 == 9) {
          EXPECT_TRUE(sender.Send(Encode(StatusNotice{static_cast<std::uint32_t>(t), n})));
        }
        EXPECT_TRUE(sender.SendPayload(MessageType::Data, b.data(), b.size()));
      }
      // The last payload may still be on its way when SendPayload returns, and the buffers die
      // with this thread.
      EXPECT_TRUE(sender.Flush());
    });
  }
  FrameReader reader(theirs_.Fd());
  Frame frame;
  ASSERT_TRUE(reader.Next(frame));
  EXPECT_EQ(frame.type, MessageType::Stop);
  // Set only after the clear Stop frame was read, matching the point where the sender switched.
  reader.SetCipher(std::make_unique<FrameCipher>(GetParam(), key_));
  int next[kThreads] = {};
  int notices = 0;
  // 120 data frames and 12 notices make 132.
  for (int i = 0; i < kThreads * kFramesEach + kThreads * kFramesEach / 10; ++i) {
    ASSERT_TRUE(reader.Next(frame)) << i;
    if (frame.type == MessageType::Status) {
      ++notices;
      continue;
    }
    ASSERT_EQ(frame.payload.size(), kBlock);
    const int t = frame.payload[0];
    const int n = frame.payload[1];
    ASSERT_LT(t, kThreads);
    // Frames of different threads may interleave freely, but those of one thread must arrive as 0,
    // 1, 2 and so on.
    EXPECT_EQ(n, next[t]++);
    EXPECT_EQ(std::count(frame.payload.begin() + 2, frame.payload.end(), Fill(t, n)),
              static_cast<long>(kBlock - 2))
        << t << " " << n;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(notices, kThreads * kFramesEach / 10);
  for (const int n : next) EXPECT_EQ(n, kFramesEach);
}

TEST_P(Sender, FailsForGoodOncePeerIsGone) {
  FrameSender sender(ours_.Fd());
  sender.SetCipher(std::make_unique<FrameCipher>(GetParam(), key_));
  theirs_.Close();
  // Send waits for its own frame and so sees the failure itself. SendPayload might not for a first
  // frame, but here failed_ is already set.
  EXPECT_FALSE(sender.Send(Encode(StopRequest{1})));
  std::vector<std::uint8_t> payload(100, 1);
  EXPECT_FALSE(sender.SendPayload(MessageType::Data, payload.data(), payload.size()));
  EXPECT_FALSE(sender.Flush());
}

TEST(SenderThread, EndsWhileBlockedOnAPeerThatDoesNotRead) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Socket ours(fds[0]);
  Socket theirs(fds[1]);
  // Four million bytes, far more than the socket takes while nobody reads. Declared outside the
  // sender's scope, since its thread reads from here until it is joined.
  std::vector<std::uint8_t> payload(kBlock * 20, 1);
  {
    FrameSender sender(ours.Fd());
    // On its way, and stuck there until the socket is shut down.
    EXPECT_TRUE(sender.SendPayload(MessageType::Data, payload.data(), payload.size()));
    // Makes the blocked send fail; without it the destructor would wait in join for a thread that
    // never returns.
    ours.Shutdown();
    EXPECT_FALSE(sender.Flush());
  }
}

INSTANTIATE_TEST_SUITE_P(Aeads, Sender, ::testing::Values(Aead::Aes256Gcm, Aead::ChaCha20Poly1305));

}  // namespace
}  // namespace protocol
