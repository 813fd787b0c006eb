/*
 * Sorts the frames read from the RTSP connection into RTP and RTCP by their channel number and
 * hands on their data.
 */
#include "devices/onvif/media_channel.h"

namespace onvif {

MediaChannel::Got InterleavedChannel::Next(int timeoutMs, std::vector<std::uint8_t>* packet) {
  bool timedOut = false;
  auto frame = rtsp_.ReadFrame(timeoutMs, &timedOut);
  if (!frame) return timedOut ? Got::kTimeout : Got::kClosed;
  if (frame->channel != rtpChannel_ && frame->channel != rtpChannel_ + 1) return Got::kOther;
  *packet = std::move(frame->data);
  return frame->channel == rtpChannel_ ? Got::kRtp : Got::kRtcp;
}

}  // namespace onvif
