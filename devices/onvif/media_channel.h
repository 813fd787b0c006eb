// Where the RTP and RTCP packets of a replay come from: interleaved on the
// RTSP connection, or over UDP (udp_channel.h).
#pragma once

#include <cstdint>
#include <vector>

#include "devices/onvif/rtsp_client.h"

namespace onvif {

class MediaChannel {
 public:
  enum class Got {
    kRtp,
    kRtcp,
    kOther,    // something that is neither, from the recorder
    kTimeout,  // nothing within the time given
    kClosed,   // the RTSP connection closed or broke (Oversized() may say why)
  };
  virtual ~MediaChannel() = default;
  // Waits up to timeoutMs for the recorder's next packet.
  virtual Got Next(int timeoutMs, std::vector<std::uint8_t>* packet) = 0;
};

// RTP on an interleaved channel of the RTSP connection, RTCP on the next.
class InterleavedChannel final : public MediaChannel {
 public:
  InterleavedChannel(RtspClient& rtsp, int rtpChannel) : rtsp_(rtsp), rtpChannel_(rtpChannel) {}
  Got Next(int timeoutMs, std::vector<std::uint8_t>* packet) override;

 private:
  RtspClient& rtsp_;
  int rtpChannel_;
};

}  // namespace onvif
