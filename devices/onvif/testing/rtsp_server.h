// A replay server for the tests: answers DESCRIBE, SETUP, PLAY and TEARDOWN
// on loopback and sends a clip's frames for the requested clock range as
// interleaved RTP (single NAL, STAP-A and FU-A packets, with the replay
// header extension), then an RTCP BYE; or over UDP. Faults: drop, stall, no
// BYE.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/onvif/testing/loopback_listener.h"
#include "devices/onvif/testing/video_source.h"
#include "platform/sync.h"

namespace onvif::testing {

struct RtspFaults {
  std::optional<std::size_t> dropAfterFrames;   // the connection is closed
  std::optional<std::size_t> stallAfterFrames;  // nothing more is sent
  bool bye = true;
  int sessionTimeout = 60;  // seconds, announced in SETUP
  int frameDelayMs = 0;     // pacing of the frames
  // From this frame on the recording's clock reads an hour later, with no
  // D bit to say so.
  std::optional<std::size_t> ntpLeapAtFrame = std::nullopt;
  // An interleaved SETUP is answered 461; RTP and RTCP go over UDP to the
  // client's ports, from one port of the server.
  bool udpOnly = false;
  // The frame just past the range end is sent, as recorders do.
  bool framePastEnd = true;
};

class TestRtspServer {
 public:
  // Frame i of the clip was recorded at start + i / fps (UTC seconds).
  TestRtspServer(VideoClip clip, std::int64_t start);
  ~TestRtspServer();
  TestRtspServer(const TestRtspServer&) = delete;
  TestRtspServer& operator=(const TestRtspServer&) = delete;

  void RequireDigest(const std::string& user, const std::string& password);
  void SetFaults(const RtspFaults& faults);
  std::string Url() const;
  std::uint16_t port() const { return listener_.port(); }

  int plays() const { return plays_; }
  int teardowns() const { return teardowns_; }
  int keepAlives() const { return keepAlives_; }
  // Headers of the last PLAY (lower-case names).
  std::string LastPlayHeader(const std::string& name);
  // Frames [first, last] the last PLAY sent, the one frame past the range
  // end included.
  std::pair<std::size_t, std::size_t> LastSent();

 private:
  void Serve(int fd);
  // udp: the socket and the client's RTP port, when the client set up UDP.
  void SendFrames(int fd, std::size_t first, std::size_t last, const RtspFaults& faults,
                  std::optional<std::pair<int, std::uint16_t>> udp);

  VideoClip clip_;
  std::int64_t start_;
  std::atomic<int> plays_{0};
  std::atomic<int> teardowns_{0};
  std::atomic<int> keepAlives_{0};
  platform::Mutex mutex_;
  std::string user_ GUARDED_BY(mutex_);
  std::string password_ GUARDED_BY(mutex_);
  RtspFaults faults_ GUARDED_BY(mutex_);
  std::vector<std::pair<std::string, std::string>> lastPlay_ GUARDED_BY(mutex_);
  std::pair<std::size_t, std::size_t> lastSent_ GUARDED_BY(mutex_){0, 0};
  LoopbackListener listener_;
};

}  // namespace onvif::testing
