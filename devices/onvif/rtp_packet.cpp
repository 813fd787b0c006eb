/*
 * Decodes RTP packets and RTCP compounds in place and converts between NTP and Unix seconds.
 * ParseRtp walks the fixed header, the CSRC list and the extension with one running offset,
 * checking it against the size before each further read, and cuts the padding off the tail. The
 * payload it returns points into the caller's buffer, so the packet is valid only as long as those
 * bytes are.
 */
#include "devices/onvif/rtp_packet.h"

namespace onvif {
namespace {

constexpr std::uint16_t kOnvifExtension = 0xABAC;
constexpr std::int64_t kNtpToUnix = 2208988800;  // seconds from 1900 to 1970
constexpr std::uint8_t kRtcpBye = 203;
constexpr std::uint8_t kDiscontinuityBit = 0x20;  // C E D T in the flags byte

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

}  // namespace

std::optional<RtpPacket> ParseRtp(const std::uint8_t* data, std::size_t size) {
  if (size < 12 || (data[0] >> 6) != 2) return std::nullopt;
  RtpPacket p;
  const bool padding = data[0] & 0x20;
  const bool extension = data[0] & 0x10;
  const std::size_t csrc = data[0] & 0x0F;
  p.marker = data[1] & 0x80;
  p.payloadType = data[1] & 0x7F;
  p.sequence = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
  p.timestamp = Be32(data + 4);
  p.ssrc = Be32(data + 8);
  std::size_t offset = 12 + 4 * csrc;
  if (offset > size) return std::nullopt;
  if (extension) {
    if (offset + 4 > size) return std::nullopt;
    const std::uint16_t profile =
        static_cast<std::uint16_t>((data[offset] << 8) | data[offset + 1]);
    // The length counts 32-bit words after the 4-byte extension header. With no CSRC and 3 words,
    // the extension starts at byte 12, the NTP time fills bytes 16 to 23, the flags byte is 24 and
    // the payload starts at 28.
    const std::size_t words = static_cast<std::size_t>((data[offset + 2] << 8) | data[offset + 3]);
    if (offset + 4 + 4 * words > size) return std::nullopt;
    if (profile == kOnvifExtension && words >= 2) {
      p.ntp = (std::uint64_t{Be32(data + offset + 4)} << 32) | Be32(data + offset + 8);
      if (words >= 3) p.discontinuity = data[offset + 12] & kDiscontinuityBit;
    }
    offset += 4 + 4 * words;
  }
  std::size_t end = size;
  if (padding) {
    // The last byte counts the padding, itself included, so 0 is invalid. When the headers fill
    // the whole packet this reads a header byte, but any count above 0 then exceeds the size and
    // the packet is refused.
    const std::size_t pad = data[size - 1];
    if (pad == 0 || offset + pad > size) return std::nullopt;
    end -= pad;
  }
  p.payload = data + offset;
  p.payloadSize = end - offset;
  return p;
}

bool RtcpHasBye(const std::uint8_t* data, std::size_t size) {
  std::size_t offset = 0;
  while (offset + 4 <= size) {
    if ((data[offset] >> 6) != 2) return false;
    if (data[offset + 1] == kRtcpBye) return true;
    const std::size_t words = static_cast<std::size_t>((data[offset + 2] << 8) | data[offset + 3]);
    // The length field is the packet's words less one: 6 means 28 bytes. Even a field of 0
    // advances by 4, so the loop ends.
    offset += 4 * (words + 1);
  }
  return false;
}

std::int64_t NtpToUnix(std::uint64_t ntp) {
  return static_cast<std::int64_t>(ntp >> 32) - kNtpToUnix;
}

std::uint64_t UnixToNtp(std::int64_t seconds) {
  return static_cast<std::uint64_t>(seconds + kNtpToUnix) << 32;
}

}  // namespace onvif
