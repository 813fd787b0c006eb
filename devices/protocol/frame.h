// Framing of the recorder protocol over TCP: every frame is a u32
// little-endian length, then that many bytes: a message type byte and the
// payload. Lengths are bounded so that a peer cannot make the other side
// allocate without limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace protocol {

enum class MessageType : std::uint8_t {
  LoginRequest = 1,  // client: device type, user, client nonce
  Challenge = 2,     // recorder: server nonce, proof that it knows the password
  LoginProof = 3,    // client: proof that it knows the password
  LoginResult = 4,   // recorder: accepted, device type, channel names
  Right = 5,         // recorder, after the login of a PC-based recorder: backup right
  SearchRequest = 6,
  SearchResult = 7,
  PlayRequest = 8,
  PlayResult = 9,  // stream id (negative = refused) and byte count
  Data = 10,       // stream id, bytes
  Status = 11,     // stream id, percent (100 = all sent, negative = error)
  Stop = 12,       // client: stop a stream
  Logout = 13,
};
constexpr std::uint8_t kFirstMessageType = 1;
constexpr std::uint8_t kLastMessageType = 13;

// Type byte plus payload.
constexpr std::uint32_t kMaxFrameLength = 256 * 1024;
// Largest block of playback data in one frame.
constexpr std::size_t kMaxDataChunk = std::size_t{64} * 1024;

struct Frame {
  MessageType type;
  std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> EncodeFrame(MessageType type, const std::vector<std::uint8_t>& payload);

// Cuts a byte stream into frames. Once it reports an error (a length of 0
// or above the bound, an unknown type) it stays in error: the connection is
// to be closed.
class FrameDecoder {
 public:
  enum class Result { Frame, NeedMore, Error };

  void Feed(const std::uint8_t* data, std::size_t size);
  Result Next(Frame& out);

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  bool failed_ = false;
};

}  // namespace protocol
