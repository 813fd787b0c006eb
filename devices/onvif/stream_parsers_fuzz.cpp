// What the recorder sends during a replay, fed to the parsers that read it:
// RTP and RTCP packets, the reorder window, the depacketizer, the SDP, clock
// and address texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/onvif/replay.h"
#include "devices/onvif/rtp_packet.h"
#include "devices/onvif/rtp_reorder.h"
#include "devices/onvif/rtsp_client.h"
#include "devices/onvif/video_depacketizer.h"
#include "platform/utc_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  onvif::ParseSdp(text, "rtsp://h/p/");
  onvif::SdpParameterSets(onvif::VideoCodec::kH264, text);
  onvif::SdpParameterSets(onvif::VideoCodec::kH265, text);
  platform::ParseUtcDateTime(text);
  onvif::ParseRtspUrl(text);
  onvif::DigestParam(text, "nonce");
  onvif::RtcpHasBye(data, size);

  // The input as a run of packets, each prefixed by its 1-byte length, for
  // either codec, as they come interleaved and as they come over UDP, put
  // back in order first.
  for (auto codec : {onvif::VideoCodec::kH264, onvif::VideoCodec::kH265}) {
    for (bool overUdp : {false, true}) {
      std::size_t units = 0;
      onvif::VideoDepacketizer depacketizer(
          codec, [&](onvif::AccessUnit&& u) { units += u.annexB.size(); });
      onvif::RtpReorder reorder([&](const std::vector<std::uint8_t>& bytes) {
        if (auto packet = onvif::ParseRtp(bytes.data(), bytes.size())) depacketizer.Push(*packet);
      });
      std::size_t offset = 0;
      while (offset < size) {
        const std::size_t n = std::min<std::size_t>(data[offset], size - offset - 1);
        if (auto packet = onvif::ParseRtp(data + offset + 1, n)) {
          if (overUdp) {
            reorder.Push(packet->sequence, {data + offset + 1, data + offset + 1 + n});
          } else {
            depacketizer.Push(*packet);
          }
        }
        offset += 1 + n;
      }
      reorder.Flush();
      depacketizer.Flush();
      depacketizer.ParameterSets();
    }
  }
  return 0;
}
