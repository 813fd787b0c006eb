/*
 * Rebuilds H.264 access units from RTP packets, taken in the order they are pushed. Push sorts
 * payloads by NAL type and passes whole NAL units to AddNal, which appends them to unit_; Flush
 * hands the unit to the sink once the marker bit or a new timestamp ends it. Parameter sets from
 * an SDP are decoded separately.
 */
#include "devices/onvif/h264_depacketizer.h"

#include <string>

#include "devices/onvif/ws_security.h"

namespace onvif {
namespace {

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr int kIdr = 5;
constexpr int kSps = 7;
constexpr int kPps = 8;
constexpr int kStapA = 24;
constexpr int kFuA = 28;

}  // namespace

void H264Depacketizer::SetParameterSets(std::vector<std::uint8_t> sps,
                                        std::vector<std::uint8_t> pps) {
  sps_ = std::move(sps);
  pps_ = std::move(pps);
}

void H264Depacketizer::AddNal(const std::uint8_t* nal, std::size_t size) {
  if (size == 0 || !unit_) return;
  const int type = nal[0] & 0x1F;
  if (type == kIdr) unit_->keyframe = true;
  // Kept without a start code, replacing the set held before.
  if (type == kSps) sps_.assign(nal, nal + size);
  if (type == kPps) pps_.assign(nal, nal + size);
  unit_->annexB.insert(unit_->annexB.end(), std::begin(kStartCode), std::end(kStartCode));
  unit_->annexB.insert(unit_->annexB.end(), nal, nal + size);
}

void H264Depacketizer::Flush() {
  if (unit_ && !unit_->annexB.empty()) sink_(std::move(*unit_));
  unit_.reset();
}

void H264Depacketizer::Push(const RtpPacket& packet) {
  // The cast lets 0 follow 65535. A repeated or late packet counts as a gap too.
  const bool gap =
      lastSequence_ && static_cast<std::uint16_t>(*lastSequence_ + 1) != packet.sequence;
  lastSequence_ = packet.sequence;
  // Ends the unit even if the packet with its marker was lost.
  if (unit_ && unit_->timestamp != packet.timestamp) Flush();
  if (!unit_) {
    unit_.emplace();
    unit_->timestamp = packet.timestamp;
  }
  if (packet.ntp && !unit_->ntp) unit_->ntp = packet.ntp;
  if (gap) {
    // A fragment with a piece missing would decode as garbage.
    fragment_.clear();
    fragmentBroken_ = true;
  }
  const std::uint8_t* p = packet.payload;
  const std::size_t n = packet.payloadSize;
  if (n == 0) return;
  const int type = p[0] & 0x1F;
  if (type >= 1 && type <= 23) {
    AddNal(p, n);
  } else if (type == kStapA) {
    std::size_t offset = 1;
    while (offset + 2 <= n) {
      // Big-endian length: 0x01 0x2C is 300. One that runs past the payload ends the loop, and the
      // units already added stay.
      const std::size_t size = static_cast<std::size_t>((p[offset] << 8) | p[offset + 1]);
      offset += 2;
      if (offset + size > n) break;
      AddNal(p + offset, size);
      offset += size;
    }
  } else if (type == kFuA && n >= 2) {
    const bool start = p[1] & 0x80;
    const bool end = p[1] & 0x40;
    if (start) {
      // The NAL header is rebuilt from both bytes: 0x7C and 0x85 give 0x60 | 0x05 = 0x65, an IDR
      // slice.
      fragment_.assign(1, static_cast<std::uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F)));
      fragmentBroken_ = false;
    } else if (fragment_.empty()) {
      fragmentBroken_ = true;
    }
    if (!fragmentBroken_) {
      fragment_.insert(fragment_.end(), p + 2, p + n);
      if (end) {
        AddNal(fragment_.data(), fragment_.size());
        fragment_.clear();
      }
    }
  }
  if (packet.marker) Flush();
}

std::vector<std::vector<std::uint8_t>> ParseSpropParameterSets(const std::string& value) {
  std::vector<std::vector<std::uint8_t>> out;
  std::size_t pos = 0;
  while (pos <= value.size()) {
    const auto comma = value.find(',', pos);
    const std::string part =
        value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // Senders may omit the padding: a 6-character part gets two '='.
    std::string padded = part;
    while (padded.size() % 4 != 0) padded += '=';
    if (auto nal = DecodeBase64(padded); nal && !nal->empty()) out.push_back(std::move(*nal));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

}  // namespace onvif
