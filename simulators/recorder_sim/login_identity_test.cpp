// What a recorder tells before any proof, across restarts of the same
// configuration: its key, and the salt it gives a user name. A salt that
// changed for unknown names only would tell them from real ones.
#include <gtest/gtest.h>

#include <string>

#include "devices/protocol/frame.h"
#include "devices/protocol/messages.h"
#include "devices/protocol/socket.h"
#include "simulators/recorder_sim/config_file.h"
#include "simulators/recorder_sim/recorder.h"

namespace recorder_sim {
namespace {

// The recorder's answer to a Hello for that user.
protocol::HelloReply HelloReplyFor(const Recorder& r, const std::string& user) {
  protocol::Socket s = protocol::ConnectTcp("127.0.0.1", r.Port(), 2000);
  EXPECT_TRUE(s.Valid());
  protocol::Hello hello;
  hello.deviceType = 1;
  hello.user = user;
  hello.ciphers = protocol::CipherBit(protocol::Aead::ChaCha20Poly1305);
  const auto frame = protocol::Encode(hello);
  EXPECT_TRUE(protocol::SendAll(s.Fd(), frame.data(), frame.size()));
  protocol::FrameReader reader(s.Fd());
  protocol::Frame answer;
  protocol::HelloReply reply;
  EXPECT_TRUE(reader.Next(answer) && answer.type == protocol::MessageType::HelloReply &&
              protocol::Parse(answer.payload, reply));
  return reply;
}

TEST(LoginIdentity, KeyAndSaltsStayTheSameAcrossARestartOfTheSameConfiguration) {
  const std::string text =
      "[Front]\nuser = op\nverifier = " + protocol::VerifierText(CheapVerifier("op", "s3cret")) +
      "\n[Back]\nuser = op\nverifier = " + protocol::VerifierText(CheapVerifier("op", "s3cret")) +
      "\n";
  struct Seen {
    protocol::RecorderKey key;
    protocol::Salt real, unknown, otherUnknown;
  };
  const auto run = [&text](std::size_t which) {
    std::string error;
    const auto configs = ParseConfig(text, error);
    EXPECT_TRUE(configs) << error;
    Recorder r((*configs)[which]);
    EXPECT_TRUE(r.Start());
    const auto real = HelloReplyFor(r, "op");
    EXPECT_EQ(real.recorderKey, r.Key());
    return Seen{r.Key(), real.salt, HelloReplyFor(r, "nobody").salt,
                HelloReplyFor(r, "somebody").salt};
  };
  const Seen first = run(0);
  const Seen again = run(0);  // a new process would read the same file
  EXPECT_EQ(first.key, again.key);
  EXPECT_EQ(first.real, again.real);
  EXPECT_EQ(first.unknown, again.unknown);
  EXPECT_EQ(first.otherUnknown, again.otherUnknown);
  EXPECT_NE(first.unknown, first.otherUnknown);
  EXPECT_NE(first.unknown, first.real);

  const Seen back = run(1);  // another recorder: another key and stand-ins
  EXPECT_NE(back.key, first.key);
  EXPECT_NE(back.unknown, first.unknown);
}

}  // namespace
}  // namespace recorder_sim
