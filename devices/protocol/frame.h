// Framing of the recorder protocol over TCP: every frame is a u32
// little-endian length, then that many bytes: a message type byte and the
// payload, and once the login set up session keys the payload's tag (the
// payload encrypted, length and type authenticated). Lengths are bounded so
// that a peer cannot make the other side allocate without limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devices/protocol/frame_cipher.h"

namespace protocol {

enum class MessageType : std::uint8_t {
  // The login, in clear (see auth.h):
  Hello = 1,       // client: version, device type, user, ciphers offered
  HelloReply = 2,  // recorder: version, cipher chosen, salt and cost of the verifier
  Share = 3,       // client: its share
  // Sealed from here on, each direction from the frame after its proof:
  LoginResult = 4,  // recorder: accepted, device type, channel names
  Right = 5,        // recorder, after the login of a PC-based recorder: backup right
  SearchRequest = 6,
  SearchResult = 7,
  PlayRequest = 8,
  PlayResult = 9,  // stream id (negative = refused) and byte count
  Data = 10,       // stream id, bytes
  Status = 11,     // stream id, percent (100 = all sent, negative = error)
  Stop = 12,       // client: stop a stream
  Logout = 13,
  // The login again:
  ShareReply = 14,  // recorder: its share and proof
  Confirm = 15,     // client: its proof
  Refused = 16,     // recorder: the version it speaks, to a Hello of another
};
constexpr std::uint8_t kFirstMessageType = 1;
constexpr std::uint8_t kLastMessageType = 16;

// Largest block of playback data in one frame: large enough that the cost
// of a frame vanishes beside the cost of its bytes.
constexpr std::size_t kMaxDataChunk = std::size_t{1} << 20;
// Type byte, payload and tag.
constexpr std::uint32_t kMaxFrameLength = kMaxDataChunk + 1024;
constexpr std::size_t kFrameHeaderSize = 5;  // length and type

struct Frame {
  MessageType type;
  std::vector<std::uint8_t> payload;
  // Read by a reader that leaves the opening to its caller: the payload is
  // still encrypted and this is its tag.
  bool sealed = false;
  std::array<std::uint8_t, kTagSize> tag{};
};

std::vector<std::uint8_t> EncodeFrame(MessageType type, const std::vector<std::uint8_t>& payload);

// Opens a sealed frame in place with the cipher of its direction; false
// when it does not open (see FrameCipher::Open): the connection is to be
// closed.
bool OpenFrame(FrameCipher& cipher, Frame& frame);

// What travels around a payload: its header, and its tag once sealed.
struct Envelope {
  std::uint8_t header[kFrameHeaderSize];
  std::uint8_t tag[kTagSize];
  std::size_t tagSize = 0;
};
// The envelope of a payload built in place, sealed where it lies when there
// is a cipher; false when the cipher is used up.
bool Wrap(FrameCipher* cipher, MessageType type, std::uint8_t* payload, std::size_t size,
          Envelope& out);

// Where a reader gets its bytes, like recv: the count read, 0 at the end of
// the stream, negative on an error.
using ByteSource = std::function<long(std::uint8_t* buffer, std::size_t size)>;

// Cuts a byte stream into frames. Small frames come through a buffer of its
// own; the bulk of a large payload is read straight into the frame.
class FrameReader {
 public:
  explicit FrameReader(ByteSource source);
  // Reads from a socket.
  explicit FrameReader(int fd);

  // The next frame; its payload keeps its capacity from frame to frame.
  // False at the end of the stream, on a read error and on a malformed frame
  // (a length of 0 or above the bound, an unknown type), and false for good
  // from then on: the connection is to be closed.
  // A frame that does not open is malformed too.
  bool Next(Frame& out);
  // Every frame from now on is sealed.
  void SetCipher(std::unique_ptr<FrameCipher> cipher) { cipher_ = std::move(cipher); }
  // Every frame from now on is sealed, and left so: the caller opens each
  // with OpenFrame, in the order read, so that opening one overlaps reading
  // the next.
  void ExpectSealed() { leaveSealed_ = true; }

 private:
  bool Read(std::uint8_t* out, std::size_t size);

  ByteSource source_;
  std::unique_ptr<FrameCipher> cipher_;
  bool leaveSealed_ = false;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
};

// Sends frames on a socket. Not thread-safe: callers hold their send lock.
class FrameWriter {
 public:
  explicit FrameWriter(int fd) : fd_(fd) {}

  // A whole frame as the Encode functions make it.
  bool Send(std::vector<std::uint8_t> frame);
  // A frame of the given type whose payload the caller built in place: no
  // copy of it is made (it is encrypted where it lies).
  bool SendPayload(MessageType type, std::uint8_t* payload, std::size_t size);
  // Every frame from now on is sealed.
  void SetCipher(std::unique_ptr<FrameCipher> cipher) { cipher_ = std::move(cipher); }

 private:
  int fd_;
  std::unique_ptr<FrameCipher> cipher_;
};

}  // namespace protocol
