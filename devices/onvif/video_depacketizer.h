// H.264 (RFC 6184) and H.265 (RFC 7798) over RTP: single NAL unit packets,
// aggregation packets (STAP-A, AP) and fragments (FU-A, FU) put back
// together into access units in Annex B form.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/onvif/rtp_packet.h"

namespace onvif {

enum class VideoCodec { kH264, kH265 };

struct AccessUnit {
  std::uint32_t timestamp = 0;  // RTP, 90 kHz
  std::optional<std::uint64_t> ntp;
  bool discontinuity = false;  // a packet of it had the D bit
  bool keyframe = false;       // holds an IDR (H.265: IRAP) slice
  std::vector<std::uint8_t> annexB;
};

class VideoDepacketizer {
 public:
  using Sink = std::function<void(AccessUnit&&)>;
  VideoDepacketizer(VideoCodec codec, Sink sink) : codec_(codec), sink_(std::move(sink)) {}

  // Packets in sequence order. Where a sequence number is missing, the
  // units the lost packet may have belonged to are dropped, and so is every
  // unit after them up to the next keyframe: each refers to the one before.
  void Push(const RtpPacket& packet);
  // Hands on an access unit still being collected.
  void Flush();

  // The parameter sets a decoder needs (H.264: SPS, PPS; H.265: VPS, SPS,
  // PPS), the last of each seen in band or given; empty until all are known.
  std::vector<std::vector<std::uint8_t>> ParameterSets() const;
  // A parameter set from the SDP; other NAL units are ignored.
  void AddParameterSet(const std::vector<std::uint8_t>& nal);

 private:
  int TypeOf(const std::uint8_t* nal) const;
  void AddNal(const std::uint8_t* nal, std::size_t size);
  bool KeepParameterSet(const std::uint8_t* nal, std::size_t size);

  VideoCodec codec_;
  Sink sink_;
  std::optional<AccessUnit> unit_;
  std::vector<std::uint8_t> fragment_;
  bool fragmentBroken_ = false;
  std::optional<std::uint16_t> lastSequence_;
  // The RTP time of a unit that lost a packet: its other packets are dropped.
  std::optional<std::uint32_t> brokenTimestamp_;
  bool awaitKeyframe_ = false;
  std::vector<std::uint8_t> vps_;
  std::vector<std::uint8_t> sps_;
  std::vector<std::uint8_t> pps_;
};

// The parameter sets of an SDP fmtp line: sprop-parameter-sets for H.264,
// sprop-vps, sprop-sps and sprop-pps for H.265 (base64, comma apart).
std::vector<std::vector<std::uint8_t>> SdpParameterSets(VideoCodec codec, const std::string& fmtp);

}  // namespace onvif
