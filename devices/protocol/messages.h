// The messages of the recorder protocol: what each frame type carries, how
// it is encoded into a whole frame, and how a payload is parsed back. Every
// Parse function checks every bound and fails on trailing bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/protocol/auth.h"
#include "devices/protocol/frame.h"
#include "platform/win_types.h"

namespace protocol {

constexpr std::size_t kMaxUserLength = 64;
constexpr std::size_t kMaxChannels = 64;
constexpr std::size_t kMaxChannelNameLength = 31;
constexpr std::size_t kMaxSearchResults = 4096;

// The protocol's version, the first field of the first frame.
constexpr std::uint16_t kProtocolVersion = 3;
// Bits of Hello::ciphers.
constexpr std::uint8_t CipherBit(Aead aead) {
  return static_cast<std::uint8_t>(1u << (static_cast<unsigned>(aead) - 1));
}

struct Hello {
  std::uint16_t version = kProtocolVersion;
  std::uint16_t deviceType = 0;
  std::string user;
  std::uint8_t ciphers = 0;  // the AEADs the client offers
};

struct HelloReply {
  std::uint16_t version = kProtocolVersion;
  Aead cipher = Aead::ChaCha20Poly1305;  // the one the recorder chose
  PasswordCost cost;
  Salt salt{};
  RecorderKey recorderKey{};  // who answers (recorder_identity.h)
};

// A recorder's answer to a Hello of another version, before it closes.
struct Refused {
  std::uint16_t version = kProtocolVersion;  // the one it speaks
};

struct Share {
  Point share{};
};

struct ShareReply {
  Point share{};
  Digest proof{};
  LoginSignature signature{};  // by the key of the HelloReply
};

struct Confirm {
  Digest proof{};
};

struct LoginResult {
  bool accepted = false;
  std::uint16_t deviceType = 0;
  std::vector<std::string> channelNames;  // one per channel; may be empty strings
};

struct RightNotice {
  std::int32_t right = 0;
};

struct SearchRequest {
  std::uint16_t channel = 0;
  std::uint16_t recordType = 0;
  platform::SYSTEMTIME from{};
  platform::SYSTEMTIME to{};
};

struct RecordEntry {
  std::uint16_t recordType = 0;
  platform::SYSTEMTIME start{};
  platform::SYSTEMTIME end{};
};

struct SearchResult {
  std::vector<RecordEntry> files;
};

struct PlayRequest {
  std::uint16_t channel = 0;
  std::uint32_t index = 0;
  std::int32_t startOffset = 0;
  std::int32_t endOffset = 0;
};

struct PlayResult {
  std::int32_t stream = -1;  // negative = refused
  std::uint64_t totalBytes = 0;
};

struct StatusNotice {
  std::uint32_t stream = 0;
  std::int32_t percent = 0;
};

struct StopRequest {
  std::uint32_t stream = 0;
};

// Whole frames, ready to send.
std::vector<std::uint8_t> Encode(const Hello& m);
std::vector<std::uint8_t> Encode(const HelloReply& m);
std::vector<std::uint8_t> Encode(const Refused& m);
std::vector<std::uint8_t> Encode(const Share& m);
std::vector<std::uint8_t> Encode(const ShareReply& m);
std::vector<std::uint8_t> Encode(const Confirm& m);
std::vector<std::uint8_t> Encode(const LoginResult& m);
std::vector<std::uint8_t> Encode(const RightNotice& m);
std::vector<std::uint8_t> Encode(const SearchRequest& m);
std::vector<std::uint8_t> Encode(const SearchResult& m);
std::vector<std::uint8_t> Encode(const PlayRequest& m);
std::vector<std::uint8_t> Encode(const PlayResult& m);
std::vector<std::uint8_t> Encode(const StatusNotice& m);
std::vector<std::uint8_t> Encode(const StopRequest& m);
std::vector<std::uint8_t> EncodeData(std::uint32_t stream, const std::uint8_t* data,
                                     std::size_t size);

// Reads the version and device type of any Hello, then the rest of one of
// this version.
bool Parse(const std::vector<std::uint8_t>& payload, Hello& m);
bool Parse(const std::vector<std::uint8_t>& payload, HelloReply& m);
bool Parse(const std::vector<std::uint8_t>& payload, Refused& m);
bool Parse(const std::vector<std::uint8_t>& payload, Share& m);
bool Parse(const std::vector<std::uint8_t>& payload, ShareReply& m);
bool Parse(const std::vector<std::uint8_t>& payload, Confirm& m);
bool Parse(const std::vector<std::uint8_t>& payload, LoginResult& m);
bool Parse(const std::vector<std::uint8_t>& payload, RightNotice& m);
bool Parse(const std::vector<std::uint8_t>& payload, SearchRequest& m);
bool Parse(const std::vector<std::uint8_t>& payload, SearchResult& m);
bool Parse(const std::vector<std::uint8_t>& payload, PlayRequest& m);
bool Parse(const std::vector<std::uint8_t>& payload, PlayResult& m);
bool Parse(const std::vector<std::uint8_t>& payload, StatusNotice& m);
bool Parse(const std::vector<std::uint8_t>& payload, StopRequest& m);
// The data bytes point into the payload.
bool ParseData(const std::vector<std::uint8_t>& payload, std::uint32_t& stream,
               const std::uint8_t*& data, std::size_t& size);

}  // namespace protocol
