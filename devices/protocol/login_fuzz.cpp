// Feeds arbitrary bytes to both sides of the login exchange and to the
// reader of sealed frames: nothing may crash, and nothing made up may pass
// for a proof or a sealed frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devices/protocol/auth.h"
#include "devices/protocol/frame.h"
#include "devices/protocol/messages.h"

namespace {

const protocol::Verifier& TheVerifier() {
  static const protocol::Verifier v = [] {
    protocol::InitCrypto();
    return *protocol::MakeVerifier("admin", "pw", protocol::TestCost());
  }();
  return v;
}

const protocol::PasswordScalars& TheScalars() {
  static const protocol::PasswordScalars w =
      *protocol::DerivePasswordScalars("admin", "pw", TheVerifier().cost, TheVerifier().salt);
  return w;
}

const protocol::RecorderIdentity& TheIdentity() {
  static const protocol::RecorderIdentity identity(protocol::RecorderSecret{9});
  return identity;
}

std::vector<std::uint8_t> Take(const std::uint8_t*& data, std::size_t& size, std::size_t n) {
  n = std::min(n, size);
  std::vector<std::uint8_t> out(data, data + n);
  data += n;
  size -= n;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto shareReply = Take(data, size, 128);
  const auto share = Take(data, size, 32);
  const auto confirm = Take(data, size, 32);

  // The client against a made-up recorder's answer.
  protocol::ShareReply reply;
  if (protocol::Parse(shareReply, reply)) {
    protocol::ClientExchange client(TheScalars(), {}, TheIdentity().Key());
    protocol::Digest proof;
    protocol::SessionKeys keys;
    if (client.Finish(reply.share, reply.proof, reply.signature, proof, keys)) std::abort();
  }
  // The recorder against a made-up client's share and proof.
  protocol::Share s;
  protocol::Confirm c;
  if (protocol::Parse(share, s) && protocol::Parse(confirm, c)) {
    protocol::RecorderExchange recorder(TheVerifier(), {}, TheIdentity());
    protocol::ShareReply answer;
    protocol::SessionKeys keys;
    if (recorder.Answer(s.share, answer.share, answer.proof, answer.signature) &&
        recorder.Check(c.proof, keys)) {
      std::abort();
    }
  }
  // The rest as a sealed stream under a key the input does not know, opened
  // by the reader, then left sealed by it and opened apart.
  protocol::SessionKey key;
  key.fill(0x5C);
  for (const bool apart : {false, true}) {
    std::size_t at = 0;
    protocol::FrameReader reader([&](std::uint8_t* out, std::size_t room) -> long {
      const std::size_t n = std::min(room, size - at);
      std::memcpy(out, data + at, n);
      at += n;
      return static_cast<long>(n);
    });
    auto cipher = std::make_unique<protocol::FrameCipher>(protocol::Aead::ChaCha20Poly1305, key);
    protocol::Frame frame;
    if (apart) {
      reader.ExpectSealed();
      if (reader.Next(frame) && protocol::OpenFrame(*cipher, frame)) std::abort();
    } else {
      reader.SetCipher(std::move(cipher));
      if (reader.Next(frame)) std::abort();
    }
  }
  return 0;
}
