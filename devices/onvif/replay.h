// One replay of a recording's time range: GetReplayUri's address is played
// over RTSP with the ONVIF replay extensions, as fast as the recorder can
// send, and the H.264 or H.265 stream goes out as fragmented MP4 while it
// arrives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "devices/onvif/media_channel.h"
#include "devices/onvif/rtsp_client.h"
#include "platform/sync.h"

namespace onvif {

class FragmentedMp4Writer;

struct ReplayTiming {
  int connectTimeoutMs = 5000;
  int requestTimeoutMs = 10000;
  // Nothing received for this long ends the replay: as failed, unless its
  // media came over UDP (where the end's RTCP BYE may be lost) and had
  // covered the range.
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

// How a replay ended, as its caller must tell them apart.
enum class ReplayOutcome {
  kCovered,      // the whole range was delivered
  kStopped,      // Stop came first
  kBadRequest,   // no RTSP address, or an empty range
  kUnreachable,  // no connection to the recorder
  kNoAnswer,     // a request went unanswered: timed out or the connection went
  kOversized,    // an answer larger than any real one
  kRefused,      // a request was answered with an error status
  kUnsupported,  // nothing the replay can carry: no video, no session, its coding
  kStalled,      // no media for the idle time-out
  kDropped,      // the connection broke or closed while streaming
  kCutShort,     // the stream ended before the range did
  kUnwritable,   // a frame could not be written as MP4
  kMistimed,     // what was written does not last as long as the range it stands for
  kNoTransport,  // SETUP refused both RTP over TCP (interleaved) and over UDP
};

struct ReplayResult {
  ReplayOutcome outcome = ReplayOutcome::kCovered;
  std::string step;  // the request or the part of the stream it ended at (kOversized: and why)
  int status = 0;    // the recorder's answer, for kRefused
  // RTP packets that never came (over UDP) or came too late to be used.
  std::uint64_t lostPackets = 0;

  bool Ok() const { return outcome == ReplayOutcome::kCovered; }
  // One line for a person: "PLAY refused: 457", "no answer to SETUP", and
  // the packets lost, if any.
  std::string Describe() const;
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
  // How it ended; none while it runs.
  std::optional<ReplayResult> Result() const EXCLUDES(resultMutex_);

 private:
  Replay(ReplayRequest request, ReplayTiming timing, Sink sink);
  void Run();
  ReplayResult Stream();
  // SETUP over interleaved TCP, else over UDP: the channel the media comes
  // on and the recorder's Session header, or why neither was had.
  std::optional<ReplayResult> SetUp(const std::string& control,
                                    std::unique_ptr<MediaChannel>* channel, bool* overUdp,
                                    std::string* session);
  // How the stream's end and what was written make the replay end.
  ReplayResult Judged(const FragmentedMp4Writer& writer, bool finished,
                      std::optional<ReplayOutcome> failed, bool cutShort,
                      double firstWritten) const;
  // A replay that Stop ended reads as stopped, whatever broke because of it.
  ReplayResult Ended(ReplayOutcome outcome, std::string step = {}, int status = 0) const;
  // How an answer of the recorder ends the replay, if it does: none, one
  // larger than any real one, or an error status.
  std::optional<ReplayResult> Refused(const std::optional<RtspResponse>& answer,
                                      const char* request) const;
  void Deliver(const std::uint8_t* data, std::size_t size) EXCLUDES(deliveryMutex_);

  ReplayRequest request_;
  ReplayTiming timing_;
  // Called only under deliveryMutex_, so that Stop can wait out a block in
  // flight.
  Sink sink_ GUARDED_BY(deliveryMutex_);
  RtspClient rtsp_;
  std::atomic<int> percent_{0};
  std::atomic<bool> stopping_{false};
  mutable platform::Mutex resultMutex_;
  std::optional<ReplayResult> result_ GUARDED_BY(resultMutex_);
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
