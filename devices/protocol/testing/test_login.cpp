/*
 * Plays the recorder's half of a login over a frame reader and writer: Hello in, HelloReply out,
 * Share in, ShareReply out, Confirm in. RecorderExchange does the proofs, and the session ciphers
 * are installed only after its last check. A failure at any step gives nullopt.
 */
#include "devices/protocol/testing/test_login.h"

#include <sodium.h>

namespace protocol::testing {

const RecorderIdentity& TestIdentity() {
  // Made once, on first use, from a random secret, so the key stays the same within a process but
  // differs between runs.
  static const RecorderIdentity identity = [] {
    RecorderSecret secret;
    randombytes_buf(secret.data(), secret.size());
    return RecorderIdentity(secret);
  }();
  return identity;
}

std::optional<Hello> AcceptLogin(FrameReader& reader, FrameWriter& writer, const Verifier& v,
                                 const RecorderIdentity& identity) {
  Frame frame;
  Hello hello;
  if (!reader.Next(frame) || frame.type != MessageType::Hello || !Parse(frame.payload, hello) ||
      hello.version != kProtocolVersion || !(hello.ciphers & CipherBit(Aead::ChaCha20Poly1305))) {
    return std::nullopt;
  }
  // Copied because the next read reuses frame.
  const std::vector<std::uint8_t> helloPayload = frame.payload;
  HelloReply reply;
  reply.cipher = Aead::ChaCha20Poly1305;
  reply.cost = v.cost;
  reply.salt = v.salt;
  reply.recorderKey = identity.Key();
  // Encoded once, so that the login context covers the very bytes the client receives, without the
  // frame header.
  std::vector<std::uint8_t> replyFrame = Encode(reply);
  RecorderExchange exchange(
      v, LoginContext(helloPayload, {replyFrame.begin() + kFrameHeaderSize, replyFrame.end()}),
      identity);
  Share share;
  ShareReply answer;
  Confirm confirm;
  SessionKeys keys;
  // The && chain is the protocol order: each step runs only if the one before it succeeded, so no
  // answer goes out for a bad Share.
  if (!writer.Send(std::move(replyFrame)) || !reader.Next(frame) ||
      frame.type != MessageType::Share || !Parse(frame.payload, share) ||
      !exchange.Answer(share.share, answer.share, answer.proof, answer.signature) ||
      !writer.Send(Encode(answer)) || !reader.Next(frame) || frame.type != MessageType::Confirm ||
      !Parse(frame.payload, confirm) || !exchange.Check(confirm.proof, keys)) {
    return std::nullopt;
  }
  // Each direction has its own key: the recorder reads with the client's and writes with its own.
  reader.SetCipher(std::make_unique<FrameCipher>(reply.cipher, keys.clientToRecorder));
  writer.SetCipher(std::make_unique<FrameCipher>(reply.cipher, keys.recorderToClient));
  return hello;
}

}  // namespace protocol::testing
