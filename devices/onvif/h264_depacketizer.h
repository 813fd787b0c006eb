// H.264 over RTP (RFC 6184): single NAL unit packets, STAP-A aggregates and
// FU-A fragments put back together into access units in Annex B form.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/onvif/rtp_packet.h"

namespace onvif {

struct AccessUnit {
  std::uint32_t timestamp = 0;  // RTP, 90 kHz
  std::optional<std::uint64_t> ntp;
  bool keyframe = false;  // holds an IDR slice
  std::vector<std::uint8_t> annexB;
};

class H264Depacketizer {
 public:
  using Sink = std::function<void(AccessUnit&&)>;
  explicit H264Depacketizer(Sink sink) : sink_(std::move(sink)) {}

  void Push(const RtpPacket& packet);
  // Hands on an access unit still being collected.
  void Flush();

  // Parameter sets seen so far (in band or given), Annex B.
  const std::vector<std::uint8_t>& sps() const { return sps_; }
  const std::vector<std::uint8_t>& pps() const { return pps_; }
  void SetParameterSets(std::vector<std::uint8_t> sps, std::vector<std::uint8_t> pps);

 private:
  void AddNal(const std::uint8_t* nal, std::size_t size);

  Sink sink_;
  std::optional<AccessUnit> unit_;
  std::vector<std::uint8_t> fragment_;
  bool fragmentBroken_ = false;
  std::optional<std::uint16_t> lastSequence_;
  std::vector<std::uint8_t> sps_;
  std::vector<std::uint8_t> pps_;
};

// sprop-parameter-sets of an SDP fmtp line: base64 NAL units, comma apart.
std::vector<std::vector<std::uint8_t>> ParseSpropParameterSets(const std::string& value);

}  // namespace onvif
