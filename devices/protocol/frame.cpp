/*
 * Turns payloads into frames on a socket and a byte stream back into frames. For sending, Wrap
 * puts a header and, with a cipher, a tag around the payload, and FrameWriter passes the parts on
 * together. For receiving, FrameReader checks each header before it reads the payload, then opens
 * a sealed frame itself or leaves that to a caller of OpenFrame. Ciphers count frames, so frames
 * must be opened in the order they were sealed.
 */
#include "devices/protocol/frame.h"

#include <sys/uio.h>

#include <algorithm>
#include <cstring>

#include "devices/protocol/socket.h"

namespace protocol {

namespace {

// Holds a few small frames; larger payloads bypass it.
constexpr std::size_t kReadBufferSize = std::size_t{64} * 1024;

// Least significant byte first on any host: 258 becomes 02 01 00 00.
void PutLength(std::uint8_t* out, std::uint32_t length) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(length >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> EncodeFrame(MessageType type, const std::vector<std::uint8_t>& payload) {
  // The length covers the type byte and payload but not its own four bytes: a 3-byte payload gives
  // length 4 and 8 bytes in all.
  const auto length = static_cast<std::uint32_t>(payload.size() + 1);
  std::vector<std::uint8_t> out;
  out.reserve(kFrameHeaderSize + payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  out.push_back(static_cast<std::uint8_t>(type));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

bool OpenFrame(FrameCipher& cipher, Frame& frame) {
  if (!frame.sealed) return false;
  // The header as it was read: the reader took only well-formed ones.
  std::uint8_t header[kFrameHeaderSize];
  // The rebuilt header must equal the sender's byte for byte, since the tag covers it. A 10-byte
  // payload gives 10 + 1 + 16 = 27.
  PutLength(header, static_cast<std::uint32_t>(frame.payload.size() + 1 + kTagSize));
  header[4] = static_cast<std::uint8_t>(frame.type);
  if (!cipher.Open(header, sizeof header, frame.payload.data(), frame.payload.size(),
                   frame.tag.data())) {
    return false;
  }
  // Cleared only on success; a second call then returns at the top without using up a nonce.
  frame.sealed = false;
  return true;
}

bool Wrap(FrameCipher* cipher, MessageType type, std::uint8_t* payload, std::size_t size,
          Envelope& out) {
  // Set first because the length includes the tag, and the header must be complete before Seal
  // authenticates it.
  out.tagSize = cipher ? kTagSize : 0;
  PutLength(out.header, static_cast<std::uint32_t>(size + 1 + out.tagSize));
  out.header[4] = static_cast<std::uint8_t>(type);
  return !cipher || cipher->Seal(out.header, sizeof out.header, payload, size, out.tag);
}

FrameReader::FrameReader(ByteSource source)
    : source_(std::move(source)), buffer_(kReadBufferSize) {}

FrameReader::FrameReader(int fd)
    : FrameReader(
          [fd](std::uint8_t* buffer, std::size_t size) { return ReceiveSome(fd, buffer, size); }) {}

// Returns true only when all size bytes have arrived; a size of 0 succeeds without touching the
// source.
bool FrameReader::Read(std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    if (start_ == end_) {
      // What does not fit the buffer goes to its place at once.
      if (size >= buffer_.size()) {
        const long n = source_(out, size);
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        continue;
      }
      // May bring in the start of later frames, which wait between start_ and end_ for the next
      // call.
      const long n = source_(buffer_.data(), buffer_.size());
      if (n <= 0) return false;
      start_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    // With 10,000 bytes buffered and 100,000 wanted, this copies the 10,000; the remaining 90,000
    // exceed the 65,536-byte buffer and are read directly.
    const std::size_t take = std::min(size, end_ - start_);
    std::memcpy(out, buffer_.data() + start_, take);
    start_ += take;
    out += take;
    size -= take;
  }
  return true;
}

bool FrameReader::Next(Frame& out) {
  if (failed_) return false;
  std::uint8_t header[kFrameHeaderSize];
  // Assumed failed until the end, so every early return is final: after a partial read the next
  // frame's start is unknown.
  failed_ = true;
  // The length is checked before the type is waited for.
  if (!Read(header, 4)) return false;
  const std::uint32_t length =
      static_cast<std::uint32_t>(header[0]) | (static_cast<std::uint32_t>(header[1]) << 8) |
      (static_cast<std::uint32_t>(header[2]) << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
  if (length == 0 || length > kMaxFrameLength || !Read(header + 4, 1)) return false;
  const std::uint8_t type = header[4];
  if (type < kFirstMessageType || type > kLastMessageType) return false;
  const bool sealed = cipher_ || leaveSealed_;
  const std::size_t tagSize = sealed ? kTagSize : 0;
  // Keeps the subtraction below from wrapping; a sealed frame has a length of at least 17.
  if (length - 1 < tagSize) return false;
  out.type = static_cast<MessageType>(type);
  out.sealed = sealed;
  out.payload.resize(length - 1 - tagSize);
  if (!Read(out.payload.data(), out.payload.size())) return false;
  if (sealed && !Read(out.tag.data(), tagSize)) return false;
  if (cipher_ && !OpenFrame(*cipher_, out)) return false;
  failed_ = false;
  return true;
}

bool FrameWriter::Send(std::vector<std::uint8_t> frame) {
  if (!cipher_) return SendAll(fd_, frame.data(), frame.size());
  // The encoded header is dropped because its length leaves out the tag; only the type at byte 4
  // is kept.
  return SendPayload(static_cast<MessageType>(frame[4]), frame.data() + kFrameHeaderSize,
                     frame.size() - kFrameHeaderSize);
}

bool FrameWriter::SendPayload(MessageType type, std::uint8_t* payload, std::size_t size) {
  Envelope envelope;
  if (!Wrap(cipher_.get(), type, payload, size, envelope)) return false;
  // Without a cipher tagSize is 0 and the third part is empty.
  iovec parts[] = {
      {envelope.header, sizeof envelope.header}, {payload, size}, {envelope.tag, envelope.tagSize}};
  return SendAllParts(fd_, parts, 3);
}

}  // namespace protocol
