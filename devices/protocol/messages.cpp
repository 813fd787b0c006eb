/*
 * Turns each message of the recorder protocol into a whole frame and back. An Encode function
 * writes the fields through a Writer and Finish adds the frame header; the Parse function of the
 * same message reads them through a Reader in the same order, so the two must be changed together.
 * Data frames have their own pair, EncodeData and ParseData, which handle the bytes without a
 * message struct. A Parse that returns false may leave its output partly filled, so callers use it
 * only on true.
 */
#include "devices/protocol/messages.h"

#include <algorithm>

#include "devices/protocol/wire.h"

namespace protocol {

namespace {

std::vector<std::uint8_t> Finish(MessageType type, Writer& w) {
  return EncodeFrame(type, w.Data());
}

// Checks each field on its own, not the date as a whole: a day of 31 passes for any month, and the
// year is not looked at.
bool ValidTime(const platform::SYSTEMTIME& t) {
  return t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 && t.wHour <= 23 &&
         t.wMinute <= 59 && t.wSecond <= 59 && t.wMilliseconds <= 999 && t.wDayOfWeek <= 6;
}

}  // namespace

// Version and device type come first and keep their place, because Parse reads these two from a
// Hello of any version.
std::vector<std::uint8_t> Encode(const Hello& m) {
  Writer w;
  w.U16(m.version);
  w.U16(m.deviceType);
  w.Str(m.user);
  w.U8(m.ciphers);
  return Finish(MessageType::Hello, w);
}

std::vector<std::uint8_t> Encode(const HelloReply& m) {
  Writer w;
  w.U16(m.version);
  w.U8(static_cast<std::uint8_t>(m.cipher));
  w.U64(m.cost.opslimit);
  w.U64(m.cost.memlimit);
  w.Bytes(m.salt.data(), m.salt.size());
  w.Bytes(m.recorderKey.data(), m.recorderKey.size());
  return Finish(MessageType::HelloReply, w);
}

std::vector<std::uint8_t> Encode(const Refused& m) {
  Writer w;
  w.U16(m.version);
  return Finish(MessageType::Refused, w);
}

std::vector<std::uint8_t> Encode(const Share& m) {
  Writer w;
  w.Bytes(m.share.data(), m.share.size());
  return Finish(MessageType::Share, w);
}

std::vector<std::uint8_t> Encode(const ShareReply& m) {
  Writer w;
  w.Bytes(m.share.data(), m.share.size());
  w.Bytes(m.proof.data(), m.proof.size());
  w.Bytes(m.signature.data(), m.signature.size());
  return Finish(MessageType::ShareReply, w);
}

std::vector<std::uint8_t> Encode(const Confirm& m) {
  Writer w;
  w.Bytes(m.proof.data(), m.proof.size());
  return Finish(MessageType::Confirm, w);
}

// The count goes out in 16 bits ahead of the names. The caller keeps within kMaxChannels and
// kMaxChannelNameLength, as Parse refuses a message beyond either.
std::vector<std::uint8_t> Encode(const LoginResult& m) {
  Writer w;
  w.U8(m.accepted ? 1 : 0);
  w.U16(m.deviceType);
  w.U16(static_cast<std::uint16_t>(m.channelNames.size()));
  for (const auto& name : m.channelNames) w.Str(name);
  return Finish(MessageType::LoginResult, w);
}

std::vector<std::uint8_t> Encode(const RightNotice& m) {
  Writer w;
  w.I32(m.right);
  return Finish(MessageType::Right, w);
}

std::vector<std::uint8_t> Encode(const SearchRequest& m) {
  Writer w;
  w.U16(m.channel);
  w.U16(m.recordType);
  w.Time(m.from);
  w.Time(m.to);
  return Finish(MessageType::SearchRequest, w);
}

std::vector<std::uint8_t> Encode(const SearchResult& m) {
  Writer w;
  w.U16(static_cast<std::uint16_t>(m.files.size()));
  for (const auto& f : m.files) {
    w.U16(f.recordType);
    w.Time(f.start);
    w.Time(f.end);
  }
  return Finish(MessageType::SearchResult, w);
}

std::vector<std::uint8_t> Encode(const PlayRequest& m) {
  Writer w;
  w.U16(m.channel);
  w.U32(m.index);
  w.I32(m.startOffset);
  w.I32(m.endOffset);
  return Finish(MessageType::PlayRequest, w);
}

std::vector<std::uint8_t> Encode(const PlayResult& m) {
  Writer w;
  w.I32(m.stream);
  w.U64(m.totalBytes);
  return Finish(MessageType::PlayResult, w);
}

std::vector<std::uint8_t> Encode(const StatusNotice& m) {
  Writer w;
  w.U32(m.stream);
  w.I32(m.percent);
  return Finish(MessageType::Status, w);
}

std::vector<std::uint8_t> Encode(const StopRequest& m) {
  Writer w;
  w.U32(m.stream);
  return Finish(MessageType::Stop, w);
}

// Lays the frame out by hand in a single buffer: 4 length bytes, the type, 4 stream bytes, then
// the data from offset 9. The caller keeps size within kMaxDataChunk, as ParseData fails on more.
std::vector<std::uint8_t> EncodeData(std::uint32_t stream, const std::uint8_t* data,
                                     std::size_t size) {
  // The length counts what follows it: the type byte, the stream number and the data. For 100 data
  // bytes it is 105, the buffer holds 109, and the first bytes are 105, 0, 0, 0, lowest byte
  // first.
  const auto length = static_cast<std::uint32_t>(size + 5);
  std::vector<std::uint8_t> out(4 + length);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(length >> (8 * i));
  out[4] = static_cast<std::uint8_t>(MessageType::Data);
  for (int i = 0; i < 4; ++i) out[5 + i] = static_cast<std::uint8_t>(stream >> (8 * i));
  // An empty chunk may come with a null pointer, so the copy is skipped.
  if (size > 0) std::copy(data, data + size, out.begin() + 9);
  return out;
}

// True does not mean that all fields were read: for another version user and ciphers keep their
// former values, so the caller checks version before using them.
bool Parse(const std::vector<std::uint8_t>& payload, Hello& m) {
  Reader r(payload);
  if (!r.U16(m.version) || !r.U16(m.deviceType)) return false;
  if (m.version != kProtocolVersion) return true;  // the rest is not ours to read
  return r.Str(m.user, kMaxUserLength) && r.U8(m.ciphers) && r.AtEnd();
}

bool Parse(const std::vector<std::uint8_t>& payload, HelloReply& m) {
  Reader r(payload);
  std::uint8_t cipher;
  if (!r.U16(m.version) || !r.U8(cipher) || !r.U64(m.cost.opslimit) || !r.U64(m.cost.memlimit) ||
      !r.Bytes(m.salt.data(), m.salt.size()) ||
      !r.Bytes(m.recorderKey.data(), m.recorderKey.size()) || !r.AtEnd()) {
    return false;
  }
  // Only a number that names a known AEAD is cast, so code that switches on m.cipher never meets
  // another value.
  if (cipher != static_cast<std::uint8_t>(Aead::Aes256Gcm) &&
      cipher != static_cast<std::uint8_t>(Aead::ChaCha20Poly1305)) {
    return false;
  }
  m.cipher = static_cast<Aead>(cipher);
  return true;
}

bool Parse(const std::vector<std::uint8_t>& payload, Refused& m) {
  Reader r(payload);
  return r.U16(m.version) && r.AtEnd();
}

bool Parse(const std::vector<std::uint8_t>& payload, Share& m) {
  Reader r(payload);
  return r.Bytes(m.share.data(), m.share.size()) && r.AtEnd();
}

// All three parts have fixed sizes, so a payload of any other total length fails, either in Bytes
// or at AtEnd.
bool Parse(const std::vector<std::uint8_t>& payload, ShareReply& m) {
  Reader r(payload);
  return r.Bytes(m.share.data(), m.share.size()) && r.Bytes(m.proof.data(), m.proof.size()) &&
         r.Bytes(m.signature.data(), m.signature.size()) && r.AtEnd();
}

bool Parse(const std::vector<std::uint8_t>& payload, Confirm& m) {
  Reader r(payload);
  return r.Bytes(m.proof.data(), m.proof.size()) && r.AtEnd();
}

bool Parse(const std::vector<std::uint8_t>& payload, LoginResult& m) {
  Reader r(payload);
  std::uint8_t accepted;
  std::uint16_t count;
  // The count is checked before the list is sized, so a short payload claiming 65535 names cannot
  // cause a large allocation. An accepted byte above 1 is refused rather than taken as true.
  if (!r.U8(accepted) || accepted > 1 || !r.U16(m.deviceType) || !r.U16(count) ||
      count > kMaxChannels) {
    return false;
  }
  m.accepted = accepted == 1;
  m.channelNames.assign(count, std::string());
  // Exactly count names must follow: with fewer, Str runs out of bytes, and with more, AtEnd
  // fails.
  for (auto& name : m.channelNames) {
    if (!r.Str(name, kMaxChannelNameLength)) return false;
  }
  return r.AtEnd();
}

bool Parse(const std::vector<std::uint8_t>& payload, RightNotice& m) {
  Reader r(payload);
  return r.I32(m.right) && r.AtEnd();
}

bool Parse(const std::vector<std::uint8_t>& payload, SearchRequest& m) {
  Reader r(payload);
  return r.U16(m.channel) && r.U16(m.recordType) && r.Time(m.from) && r.Time(m.to) && r.AtEnd();
}

bool Parse(const std::vector<std::uint8_t>& payload, SearchResult& m) {
  Reader r(payload);
  std::uint16_t count;
  // Bounds the allocation below to kMaxSearchResults entries, whatever the 16-bit count claims.
  if (!r.U16(count) || count > kMaxSearchResults) return false;
  m.files.assign(count, RecordEntry{});
  for (auto& f : m.files) {
    // One entry with a time out of range fails the whole result, so callers never get a list with
    // some entries left out.
    if (!r.U16(f.recordType) || !r.Time(f.start) || !r.Time(f.end) || !ValidTime(f.start) ||
        !ValidTime(f.end)) {
      return false;
    }
  }
  return r.AtEnd();
}

// Only the layout is checked; channel, index and offsets come through with whatever values were
// sent, for the caller to judge.
bool Parse(const std::vector<std::uint8_t>& payload, PlayRequest& m) {
  Reader r(payload);
  return r.U16(m.channel) && r.U32(m.index) && r.I32(m.startOffset) && r.I32(m.endOffset) &&
         r.AtEnd();
}

// A negative stream is a valid answer, the refusal, and still has to carry totalBytes.
bool Parse(const std::vector<std::uint8_t>& payload, PlayResult& m) {
  Reader r(payload);
  return r.I32(m.stream) && r.U64(m.totalBytes) && r.AtEnd();
}

bool Parse(const std::vector<std::uint8_t>& payload, StatusNotice& m) {
  Reader r(payload);
  // Only the upper end of percent is bounded; negative values pass.
  return r.U32(m.stream) && r.I32(m.percent) && m.percent <= 100 && r.AtEnd();
}

bool Parse(const std::vector<std::uint8_t>& payload, StopRequest& m) {
  Reader r(payload);
  return r.U32(m.stream) && r.AtEnd();
}

// Whatever follows the stream number is data, so there is no check for trailing bytes; a payload
// of just 4 bytes gives size 0 and succeeds. Nothing is copied: data is good only while payload
// lives unchanged, which for a reused Frame means until the next one is read.
bool ParseData(const std::vector<std::uint8_t>& payload, std::uint32_t& stream,
               const std::uint8_t*& data, std::size_t& size) {
  Reader r(payload);
  if (!r.U32(stream)) return false;
  data = r.Here();
  size = r.Remaining();
  return size <= kMaxDataChunk;
}

}  // namespace protocol
