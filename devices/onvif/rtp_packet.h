// RTP packets (RFC 3550) as the recorder sends them, with the ONVIF replay
// header extension that carries each frame's recording time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace onvif {

struct RtpPacket {
  bool marker = false;
  std::uint8_t payloadType = 0;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
  // NTP time of the ONVIF extension (0xABAC), 32.32 fixed point.
  std::optional<std::uint64_t> ntp;
  // Its D bit: the first packet after a break in the recording.
  bool discontinuity = false;
  const std::uint8_t* payload = nullptr;
  std::size_t payloadSize = 0;
};

// nullopt for a packet that is not RTP version 2 or is cut short.
std::optional<RtpPacket> ParseRtp(const std::uint8_t* data, std::size_t size);

// True when the RTCP compound packet holds a BYE.
bool RtcpHasBye(const std::uint8_t* data, std::size_t size);

// Seconds since 1970 of an NTP 32.32 time (fraction dropped).
std::int64_t NtpToUnix(std::uint64_t ntp);
std::uint64_t UnixToNtp(std::int64_t seconds);

}  // namespace onvif
