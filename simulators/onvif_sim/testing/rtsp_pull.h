// Test support: a GStreamer rtspsrc pipeline in ONVIF mode pulling one
// clock range of a replay URI into memory, frame by frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace onvif_sim::testing {

// The ONVIF replay header extension of the first RTP packet of a frame.
struct OnvifStamp {
  std::uint32_t rtpTime = 0;
  double utc = 0;  // seconds since 1970
  bool cleanPoint = false;
  bool discontinuity = false;
  bool last = false;  // the T bit of the stream's last packet
};

struct PulledFrame {
  bool keyframe = false;
  std::string bytes;  // H.264 access unit, byte-stream
};

struct PullResult {
  std::vector<OnvifStamp> stamps;   // one per frame sent, in arrival order
  bool sawLastPacket = false;       // the T bit: the replay's end
  std::vector<PulledFrame> frames;  // pictures only, parameter sets left out
  bool endOfStream = false;         // the pipeline's EOS, which rtspsrc does not always post
  std::string error;                // the pipeline's error message and details, if any
};

// Pulls [from, to) (seconds since 1970) with Rate-Control: no, waiting at
// most timeoutSeconds for the end.
PullResult PullReplay(const std::string& uri, double from, double to, double timeoutSeconds,
                      const std::string& user = "", const std::string& password = "");

}  // namespace onvif_sim::testing
