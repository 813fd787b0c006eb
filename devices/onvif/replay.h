// One replay of a recording's time range: GetReplayUri's address is played
// over RTSP with the ONVIF replay extensions, as fast as the recorder can
// send, and the H.264 or H.265 stream goes out as fragmented MP4 while it
// arrives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "devices/onvif/rtsp_client.h"
#include "platform/sync.h"

namespace onvif {

struct ReplayTiming {
  int connectTimeoutMs = 5000;
  int requestTimeoutMs = 10000;
  // Nothing received for this long ends the replay as failed.
  int idleTimeoutMs = 10000;
};

struct ReplayRequest {
  std::string uri;        // from GetReplayUri
  std::string deviceUrl;  // the host of the device service is the one we reach
  std::string user;
  std::string password;
  std::int64_t from = 0;  // UTC seconds, [from, to]
  std::int64_t to = 0;
};

class Replay : public std::enable_shared_from_this<Replay> {
 public:
  using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;
  static std::shared_ptr<Replay> Start(ReplayRequest request, ReplayTiming timing, Sink sink);
  ~Replay();
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  // Ends the replay; once this returns no data is delivered (unless called
  // from the sink, whose thread then ends on its own).
  void Stop();
  // 0..99 while running, 100 once the whole range was delivered, -1 after
  // a failure (refused, dropped, stalled, cut short).
  int Percent() const { return percent_; }

 private:
  Replay(ReplayRequest request, ReplayTiming timing, Sink sink);
  void Run();
  bool Stream();
  void Deliver(const std::uint8_t* data, std::size_t size) EXCLUDES(deliveryMutex_);

  ReplayRequest request_;
  ReplayTiming timing_;
  // Called only under deliveryMutex_, so that Stop can wait out a block in
  // flight.
  Sink sink_ GUARDED_BY(deliveryMutex_);
  RtspClient rtsp_;
  std::atomic<int> percent_{0};
  std::atomic<bool> stopping_{false};
  platform::CriticalSection deliveryMutex_;
  std::thread thread_;
};

// The SDP facts a replay needs.
struct SdpVideo {
  std::string encoding;  // "H264", "H265", ...
  int payloadType = -1;
  std::string control;         // media-level control, resolved
  std::string sessionControl;  // aggregate control, resolved
  std::string fmtp;            // the video payload's format parameters
};
std::optional<SdpVideo> ParseSdp(const std::string& sdp, const std::string& base);

}  // namespace onvif
