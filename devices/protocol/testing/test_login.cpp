#include "devices/protocol/testing/test_login.h"

namespace protocol::testing {

std::optional<Hello> AcceptLogin(FrameReader& reader, FrameWriter& writer, const Verifier& v) {
  Frame frame;
  Hello hello;
  if (!reader.Next(frame) || frame.type != MessageType::Hello || !Parse(frame.payload, hello) ||
      hello.version != kProtocolVersion || !(hello.ciphers & CipherBit(Aead::ChaCha20Poly1305))) {
    return std::nullopt;
  }
  const std::vector<std::uint8_t> helloPayload = frame.payload;
  HelloReply reply;
  reply.cipher = Aead::ChaCha20Poly1305;
  reply.cost = v.cost;
  reply.salt = v.salt;
  std::vector<std::uint8_t> replyFrame = Encode(reply);
  RecorderExchange exchange(
      v, LoginContext(helloPayload, {replyFrame.begin() + kFrameHeaderSize, replyFrame.end()}));
  Share share;
  ShareReply answer;
  Confirm confirm;
  SessionKeys keys;
  if (!writer.Send(std::move(replyFrame)) || !reader.Next(frame) ||
      frame.type != MessageType::Share || !Parse(frame.payload, share) ||
      !exchange.Answer(share.share, answer.share, answer.proof) || !writer.Send(Encode(answer)) ||
      !reader.Next(frame) || frame.type != MessageType::Confirm || !Parse(frame.payload, confirm) ||
      !exchange.Check(confirm.proof, keys)) {
    return std::nullopt;
  }
  reader.SetCipher(std::make_unique<FrameCipher>(reply.cipher, keys.clientToRecorder));
  writer.SetCipher(std::make_unique<FrameCipher>(reply.cipher, keys.recorderToClient));
  return hello;
}

}  // namespace protocol::testing
