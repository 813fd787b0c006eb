/*
 * Rebuilds access units in Annex B form from RTP payloads and gathers the parameter sets a decoder
 * needs. Push tells single, aggregation and fragment packets apart by NAL type, and all three lead
 * to AddNal, which appends to the one unit being collected. Flush hands that unit to the sink once
 * a marker or a new timestamp ends it. A gap in the sequence numbers throws the unit away and
 * holds output back until a keyframe, so packets must already be in order when they reach Push.
 */
#include "devices/onvif/video_depacketizer.h"

#include <string>

#include "devices/onvif/ws_security.h"

namespace onvif {
namespace {

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

struct CodecTypes {
  std::size_t headerBytes;
  int lastSingle;
  int aggregation;
  int fragment;
  int vps, sps, pps;  // vps -1: none
  int firstKey, lastKey;
};

constexpr CodecTypes kH264Types{1, 23, 24, 28, -1, 7, 8, 5, 5};
// IRAP pictures (BLA, IDR, CRA) are where decoding can start.
constexpr CodecTypes kH265Types{2, 47, 48, 49, 32, 33, 34, 16, 21};

const CodecTypes& Types(VideoCodec codec) {
  return codec == VideoCodec::kH264 ? kH264Types : kH265Types;
}

// A key counts only at the start or after ';' or a space, so a longer name ending in it is passed
// over. The value runs to the next ';', which keeps the '=' of Base64 padding; a missing key gives
// an empty string.
std::string FmtpValue(const std::string& fmtp, const std::string& key) {
  std::size_t pos = 0;
  while ((pos = fmtp.find(key + "=", pos)) != std::string::npos) {
    if (pos == 0 || fmtp[pos - 1] == ';' || fmtp[pos - 1] == ' ') {
      const std::size_t start = pos + key.size() + 1;
      const auto end = fmtp.find(';', start);
      return fmtp.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    pos += key.size();
  }
  return {};
}

// Missing padding is made good before decoding: "Z0I" becomes "Z0I=". Parts that are empty or
// don't decode are skipped, not reported.
void AppendBase64List(const std::string& value, std::vector<std::vector<std::uint8_t>>* out) {
  std::size_t pos = 0;
  while (pos <= value.size()) {
    const auto comma = value.find(',', pos);
    std::string part =
        value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    while (part.size() % 4 != 0) part += '=';
    if (auto nal = DecodeBase64(part); nal && !nal->empty()) out->push_back(std::move(*nal));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
}

}  // namespace

// Reads the first byte, so callers check the size before. 0x67 gives 7, an H.264 SPS; 0x40 gives
// 32, an H.265 VPS.
int VideoDepacketizer::TypeOf(const std::uint8_t* nal) const {
  return codec_ == VideoCodec::kH264 ? nal[0] & 0x1F : (nal[0] >> 1) & 0x3F;
}

bool VideoDepacketizer::KeepParameterSet(const std::uint8_t* nal, std::size_t size) {
  const CodecTypes& t = Types(codec_);
  if (size < t.headerBytes) return false;
  const int type = TypeOf(nal);
  std::vector<std::uint8_t>* slot = type == t.sps   ? &sps_
                                    : type == t.pps ? &pps_
                                    : type == t.vps ? &vps_
                                                    : nullptr;
  if (slot) slot->assign(nal, nal + size);
  return slot != nullptr;
}

void VideoDepacketizer::AddParameterSet(const std::vector<std::uint8_t>& nal) {
  KeepParameterSet(nal.data(), nal.size());
}

std::vector<std::vector<std::uint8_t>> VideoDepacketizer::ParameterSets() const {
  if (sps_.empty() || pps_.empty() || (codec_ == VideoCodec::kH265 && vps_.empty())) return {};
  if (codec_ == VideoCodec::kH264) return {sps_, pps_};
  return {vps_, sps_, pps_};
}

void VideoDepacketizer::AddNal(const std::uint8_t* nal, std::size_t size) {
  const CodecTypes& t = Types(codec_);
  if (size < t.headerBytes || !unit_) return;
  const int type = TypeOf(nal);
  if (type >= t.firstKey && type <= t.lastKey) unit_->keyframe = true;
  KeepParameterSet(nal, size);
  unit_->annexB.insert(unit_->annexB.end(), std::begin(kStartCode), std::end(kStartCode));
  unit_->annexB.insert(unit_->annexB.end(), nal, nal + size);
}

void VideoDepacketizer::Flush() {
  // Until a first gap awaitKeyframe_ is false and any unit with data passes; after one, units are
  // dropped here until a keyframe clears it.
  if (unit_ && !unit_->annexB.empty() && (!awaitKeyframe_ || unit_->keyframe)) {
    awaitKeyframe_ = false;
    sink_(std::move(*unit_));
  }
  unit_.reset();
}

void VideoDepacketizer::Push(const RtpPacket& packet) {
  // The cast wraps at 16 bits, so 0 after 65535 is no gap; a repeated or late number is one.
  const bool gap =
      lastSequence_ && static_cast<std::uint16_t>(*lastSequence_ + 1) != packet.sequence;
  lastSequence_ = packet.sequence;
  if (gap) {
    // The lost packet ended the unit collected so far or began this one:
    // both would decode as garbage.
    unit_.reset();
    fragment_.clear();
    fragmentBroken_ = true;
    awaitKeyframe_ = true;
    brokenTimestamp_ = packet.timestamp;
  }
  // The rest of the damaged picture is passed over, its marker too, until the timestamp changes.
  if (brokenTimestamp_ == packet.timestamp) return;
  brokenTimestamp_.reset();
  if (unit_ && unit_->timestamp != packet.timestamp) Flush();
  if (!unit_) {
    unit_.emplace();
    unit_->timestamp = packet.timestamp;
  }
  if (packet.ntp && !unit_->ntp) unit_->ntp = packet.ntp;
  if (packet.discontinuity) unit_->discontinuity = true;
  const CodecTypes& t = Types(codec_);
  const std::uint8_t* p = packet.payload;
  const std::size_t n = packet.payloadSize;
  if (n < t.headerBytes) return;
  const int type = TypeOf(p);
  // Type 0 is an ordinary slice in H.265 but no usable type in H.264.
  if (type <= t.lastSingle && (codec_ == VideoCodec::kH265 || type >= 1)) {
    AddNal(p, n);
  } else if (type == t.aggregation) {
    std::size_t offset = t.headerBytes;
    while (offset + 2 <= n) {
      const std::size_t size = static_cast<std::size_t>((p[offset] << 8) | p[offset + 1]);
      offset += 2;
      // A length that runs past the payload ends the packet; the NAL units before it are kept.
      if (offset + size > n) break;
      AddNal(p + offset, size);
      offset += size;
    }
  } else if (type == t.fragment && n > t.headerBytes + 1) {
    const std::uint8_t fu = p[t.headerBytes];
    const bool start = fu & 0x80;
    const bool end = fu & 0x40;
    if (start) {
      // The fragmented unit's own header, from the packet's and the FU header.
      if (codec_ == VideoCodec::kH264) {
        // With p[0] 0x7C and fu 0x85 this gives 0x65, an IDR slice.
        fragment_.assign(1, static_cast<std::uint8_t>((p[0] & 0xE0) | (fu & 0x1F)));
      } else {
        // Type 49 in p[0] is swapped for the one in fu: 0x62 and 0x93 give 0x26, type 19.
        fragment_ = {static_cast<std::uint8_t>((p[0] & 0x81) | ((fu & 0x3F) << 1)), p[1]};
      }
      fragmentBroken_ = false;
    } else if (fragment_.empty()) {
      // A fragment without its start can't be rebuilt; what follows is ignored until the next
      // start bit.
      fragmentBroken_ = true;
    }
    if (!fragmentBroken_) {
      fragment_.insert(fragment_.end(), p + t.headerBytes + 1, p + n);
      if (end) {
        AddNal(fragment_.data(), fragment_.size());
        fragment_.clear();
      }
    }
  }
  if (packet.marker) Flush();
}

std::vector<std::vector<std::uint8_t>> SdpParameterSets(VideoCodec codec, const std::string& fmtp) {
  std::vector<std::vector<std::uint8_t>> out;
  if (codec == VideoCodec::kH264) {
    AppendBase64List(FmtpValue(fmtp, "sprop-parameter-sets"), &out);
  } else {
    for (const char* key : {"sprop-vps", "sprop-sps", "sprop-pps"}) {
      AppendBase64List(FmtpValue(fmtp, key), &out);
    }
  }
  return out;
}

}  // namespace onvif
