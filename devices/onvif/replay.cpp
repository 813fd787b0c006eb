/*
 * Plays a time range of a recording over RTSP on a thread of its own and delivers it to a sink as
 * fragmented MP4. Run calls Stream, which goes through DESCRIBE, SetUp, PLAY and the receive loop;
 * there packets pass through RtpReorder and VideoDepacketizer into FragmentedMp4Writer, whose
 * output reaches the sink through Deliver. Judged turns what happened into a ReplayResult. Stop
 * sets stopping_ and shuts the connection down, and Ended then reports kStopped. deliveryMutex_
 * guards the calls to the sink, resultMutex_ the stored result.
 */
#include "devices/onvif/replay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "devices/onvif/fragmented_mp4.h"
#include "devices/onvif/rtp_packet.h"
#include "devices/onvif/rtp_reorder.h"
#include "devices/onvif/video_depacketizer.h"
#include "platform/utc_text.h"

namespace onvif {
namespace {

// A range counts as covered when the last frame is this close to its end.
constexpr double kCoverSlackSeconds = 1.0;
constexpr int kTeardownTimeoutMs = 2000;
constexpr int kDefaultSessionTimeoutSeconds = 60;

// A relative control is appended as plain text, not merged by URL rules: a base ending in "a/b"
// with "track1" gives "a/b/track1", not "a/track1".
std::string Resolve(const std::string& base, const std::string& control) {
  if (control.empty() || control == "*") return base;
  if (control.rfind("rtsp://", 0) == 0 || control.rfind("RTSP://", 0) == 0) return control;
  if (!base.empty() && base.back() == '/') return base + control;
  return base + "/" + control;
}

// The low 32 bits are a binary fraction of a second: 0x40000000 / 4294967296 = 0.25.
double NtpSeconds(std::uint64_t ntp) {
  return static_cast<double>(NtpToUnix(ntp)) +
         static_cast<double>(ntp & 0xFFFFFFFFu) / 4294967296.0;
}

// The RTSP address with the host we reach the device service at.
std::string WithDeviceHost(const std::string& uri, const std::string& deviceUrl) {
  auto rtsp = ParseRtspUrl(uri);
  const auto scheme = deviceUrl.find("://");
  // uri goes back unchanged when either address cannot be used; Stream parses it again and rejects
  // a bad one.
  if (!rtsp || scheme == std::string::npos) return uri;
  std::string authority = deviceUrl.substr(scheme + 3);
  authority = authority.substr(0, authority.find('/'));
  std::string host;
  // A bracketed IPv6 host contains colons, so it is cut after its closing bracket and not at the
  // first colon. Both branches drop the device service's port; the RTSP port is kept.
  if (!authority.empty() && authority[0] == '[') {
    host = authority.substr(0, authority.find(']') + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  const auto pathStart = uri.find('/', 7);
  const std::string path = pathStart == std::string::npos ? "/" : uri.substr(pathStart);
  return "rtsp://" + host + ":" + std::to_string(rtsp->port) + path;
}

}  // namespace

// Reads the first video section of an SDP text. The control address before any m= line belongs to
// the session, and Stream uses it for PLAY, the keep-alives and TEARDOWN; the one inside the video
// section goes to SetUp.
std::optional<SdpVideo> ParseSdp(const std::string& sdp, const std::string& base) {
  SdpVideo video;
  std::istringstream in(sdp);
  std::string line;
  bool inVideo = false;
  bool sawVideo = false;
  bool inSession = true;  // before the first media section
  std::string sessionControl;
  std::string mediaControl;
  while (std::getline(in, line)) {
    // SDP lines end in CRLF and getline takes off only the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      inSession = false;
      if (sawVideo && inVideo) break;  // only the first video section
      inVideo = line.rfind("m=video ", 0) == 0;
      if (inVideo) {
        sawVideo = true;
        std::istringstream m(line.substr(2));
        std::string media, port, proto;
        // Only the first payload type listed is read; rtpmap and fmtp lines for others are passed
        // over below.
        m >> media >> port >> proto >> video.payloadType;
      }
      continue;
    }
    if (line.rfind("a=control:", 0) == 0) {
      if (inSession) {
        sessionControl = line.substr(10);
      } else if (inVideo) {
        mediaControl = line.substr(10);
      }
    }
    if (!inVideo) continue;
    if (line.rfind("a=rtpmap:", 0) == 0) {
      std::istringstream a(line.substr(9));
      int pt = -1;
      std::string encoding;
      a >> pt >> encoding;
      if (pt == video.payloadType) video.encoding = encoding.substr(0, encoding.find('/'));
    } else if (line.rfind("a=fmtp:", 0) == 0) {
      std::istringstream a(line.substr(7));
      int pt = -1;
      a >> pt;
      if (pt == video.payloadType) {
        std::getline(a, video.fmtp);
        // With nothing but spaces left, find_first_not_of gives npos and the whole text is erased.
        video.fmtp.erase(0, video.fmtp.find_first_not_of(' '));
      }
    }
  }
  if (!sawVideo) return std::nullopt;
  // Without a control line the text is empty, and Resolve gives base itself.
  video.sessionControl = Resolve(base, sessionControl);
  video.control = Resolve(base, mediaControl);
  return video;
}

namespace {

std::string OutcomeText(const ReplayResult& r) {
  // What step holds depends on the outcome: a request's name, a host and port, or a finished
  // phrase.
  const std::string& step = r.step;
  switch (r.outcome) {
    case ReplayOutcome::kCovered:
      return "the range was delivered";
    case ReplayOutcome::kStopped:
      return "stopped";
    case ReplayOutcome::kBadRequest:
      return "no replay address or an empty range";
    case ReplayOutcome::kUnreachable:
      return "cannot connect to " + step;
    case ReplayOutcome::kNoAnswer:
      return "no answer to " + step;
    case ReplayOutcome::kOversized:
      return step;
    case ReplayOutcome::kRefused:
      return step + " refused: " + std::to_string(r.status);
    case ReplayOutcome::kUnsupported:
      return "cannot replay " + step;
    case ReplayOutcome::kStalled:
      return "no media within the idle time-out";
    case ReplayOutcome::kDropped:
      return "the connection dropped";
    case ReplayOutcome::kCutShort:
      return "the stream ended before the range did";
    case ReplayOutcome::kUnwritable:
      return "a frame could not be written as MP4";
    case ReplayOutcome::kMistimed:
      return "the piece lasts " + step;
    case ReplayOutcome::kNoTransport:
      return "the recorder refused both RTP over TCP and over UDP (" + step + ")";
  }
  // The switch has no default, so a compiler can warn when a new outcome lacks its text.
  return "unknown outcome";
}

}  // namespace

std::string ReplayResult::Describe() const {
  std::string text = OutcomeText(*this);
  if (lostPackets > 0) text += ", " + std::to_string(lostPackets) + " RTP packets lost";
  return text;
}

std::shared_ptr<Replay> Replay::Start(ReplayRequest request, ReplayTiming timing, Sink sink) {
  std::shared_ptr<Replay> replay(new Replay(std::move(request), timing, std::move(sink)));
  // The thread keeps the replay alive while it runs, also after a Stop from
  // inside the sink left it on its own.
  replay->thread_ = std::thread([self = replay] { self->Run(); });
  return replay;
}

Replay::Replay(ReplayRequest request, ReplayTiming timing, Sink sink)
    : request_(std::move(request)),
      timing_(timing),
      sink_(std::move(sink)),
      rtsp_(request_.user, request_.password) {}

Replay::~Replay() {
  // Destroying a joinable std::thread ends the program, and a thread cannot join itself, so it is
  // detached.
  if (thread_.joinable()) thread_.detach();  // only the thread itself drops the last reference
}

void Replay::Stop() {
  // Set before the shutdown, so that the failure this causes in Stream is already reported as a
  // stop.
  stopping_ = true;
  rtsp_.Shutdown();
  if (thread_.joinable()) {
    // A Stop from inside the sink runs on the replay's own thread, which cannot join itself. It
    // must also return before the lock below, since Deliver already holds deliveryMutex_ further
    // up the stack.
    if (thread_.get_id() == std::this_thread::get_id()) return;
    thread_.join();
  }
  // A block in flight on another thread has ended.
  platform::LockGuard lock(deliveryMutex_);
}

void Replay::Deliver(const std::uint8_t* data, std::size_t size) {
  platform::LockGuard lock(deliveryMutex_);
  // Tested under the mutex: once Stop has held it, each later delivery sees stopping_ and leaves
  // the sink alone.
  if (!stopping_ && sink_) sink_(data, size);
}

std::optional<ReplayResult> Replay::Result() const {
  platform::LockGuard lock(resultMutex_);
  return result_;
}

void Replay::Run() {
  ReplayResult result = Stream();
  // Read before result is moved away.
  const bool covered = result.Ok();
  {
    platform::LockGuard lock(resultMutex_);
    result_ = std::move(result);
  }
  // The result is stored first, so that percent_ does not announce an end while Result() is still
  // empty.
  percent_ = covered ? 100 : -1;
  // The thread's own reference to the replay drops here.
}

ReplayResult Replay::Ended(ReplayOutcome outcome, std::string step, int status) const {
  // A stop overrides the outcome passed in, because the shut-down connection makes the running
  // step look like a failure. A range already covered is reported as stopped too.
  if (stopping_) return {ReplayOutcome::kStopped, {}, 0};
  return {outcome, std::move(step), status};
}

std::optional<ReplayResult> Replay::Refused(const std::optional<RtspResponse>& answer,
                                            const char* request) const {
  // An oversized answer also comes back as no answer, so it has to be told apart before the plain
  // kNoAnswer.
  if (!answer && !rtsp_.Oversized().empty()) {
    return Ended(ReplayOutcome::kOversized, std::string(request) + ": " + rtsp_.Oversized());
  }
  if (!answer) return Ended(ReplayOutcome::kNoAnswer, request);
  if (answer->status != 200) return Ended(ReplayOutcome::kRefused, request, answer->status);
  return std::nullopt;
}

ReplayResult Replay::Stream() {
  const std::string uri = WithDeviceHost(request_.uri, request_.deviceUrl);
  auto url = ParseRtspUrl(uri);
  // Rejecting an empty or reversed range also keeps the divisor of the percentage below positive.
  if (!url || request_.to <= request_.from) return Ended(ReplayOutcome::kBadRequest);
  if (!rtsp_.Connect(*url, timing_.connectTimeoutMs)) {
    return Ended(ReplayOutcome::kUnreachable, url->host + ":" + std::to_string(url->port));
  }
  const std::string require = "Require: onvif-replay";

  auto described = rtsp_.Request("DESCRIBE", uri, {"Accept: application/sdp", require},
                                 timing_.requestTimeoutMs);
  if (auto failed = Refused(described, "DESCRIBE")) return *failed;
  // Control addresses are resolved against Content-Base, then Content-Location, then the request's
  // own address.
  std::string base = described->Header("content-base");
  if (base.empty()) base = described->Header("content-location");
  if (base.empty()) base = uri;
  auto sdp = ParseSdp(described->body, base);
  if (!sdp) return Ended(ReplayOutcome::kUnsupported, "a description without video");
  VideoCodec codec;
  if (sdp->encoding == "H264") {
    codec = VideoCodec::kH264;
  } else if (sdp->encoding != "H265") {
    return Ended(ReplayOutcome::kUnsupported, "video coded as \"" + sdp->encoding + "\"");
  } else if (sdp->fmtp.find("sprop-max-don-diff=") != std::string::npos) {
    // Decoding-order numbers would need reordering.
    return Ended(ReplayOutcome::kUnsupported, "H265 with decoding-order numbers");
  } else {
    codec = VideoCodec::kH265;
  }

  std::unique_ptr<MediaChannel> media;
  bool overUdp = false;
  std::string sessionHeader;
  if (auto failed = SetUp(sdp->control, &media, &overUdp, &sessionHeader)) return *failed;
  // From "abc;timeout=30" only "abc" is sent back in later requests.
  const std::string session = sessionHeader.substr(0, sessionHeader.find(';'));
  if (session.empty()) return Ended(ReplayOutcome::kUnsupported, "a SETUP without a session");
  // The recorder forgets a session it hears nothing from for its time-out
  // (60 s unless it says otherwise): a replay slower than real time would
  // outlive it.
  int sessionTimeout = kDefaultSessionTimeoutSeconds;
  if (const auto pos = sessionHeader.find("timeout="); pos != std::string::npos) {
    // The 8 skips "timeout=". A number that does not parse gives 0; the floor of 2 keeps the
    // interval below at one second or more, where 0 would send a keep-alive on each pass. A
    // time-out of 30 gives 15 s.
    sessionTimeout = std::max(2, std::atoi(sessionHeader.c_str() + pos + 8));
  }
  const auto keepAlive = std::chrono::seconds(sessionTimeout / 2);

  // "Rate-Control: no" asks the recorder to send as fast as it can and not at playback speed.
  auto play = rtsp_.Request("PLAY", sdp->sessionControl,
                            {"Session: " + session,
                             "Range: clock=" + platform::UtcClockText(request_.from) + "-" +
                                 platform::UtcClockText(request_.to),
                             "Rate-Control: no", require},
                            timing_.requestTimeoutMs);
  if (auto failed = Refused(play, "PLAY")) return *failed;

  FragmentedMp4Writer writer(codec,
                             [this](const std::uint8_t* d, std::size_t n) { Deliver(d, n); });
  double lastTime = -1;
  double firstWritten = 0;  // recording time of the first frame written
  bool pastEnd = false;
  std::optional<ReplayOutcome> failed;
  std::optional<std::uint32_t> firstTimestamp;
  VideoDepacketizer depacketizer(codec, [&](AccessUnit&& unit) {
    // Further units can still come out after the end of the range or a write error, for instance
    // from Flush.
    if (pastEnd || failed) return;
    if (!firstTimestamp) firstTimestamp = unit.timestamp;
    // Without NTP time the first unit is taken to lie at request_.from and the others by their RTP
    // distance: 180000 ticks on is from + 2 s.
    const double time =
        unit.ntp ? NtpSeconds(*unit.ntp)
                 : static_cast<double>(request_.from) +
                       static_cast<std::int32_t>(unit.timestamp - *firstTimestamp) / 90000.0;
    if (time > static_cast<double>(request_.to)) {
      pastEnd = true;
      return;
    }
    // started() turns true inside the Write that opens the file, so its value before and after
    // finds the first frame written, from which Judged measures the planned length.
    const bool opening = !writer.started();
    if (!writer.Write(unit, depacketizer.ParameterSets())) {
      failed = ReplayOutcome::kUnwritable;
      return;
    }
    // Units skipped before the first usable keyframe must not count as progress.
    if (!writer.started()) return;
    if (opening) firstWritten = time;
    lastTime = std::max(lastTime, time);
    const double done = (lastTime - static_cast<double>(request_.from)) * 100.0 /
                        static_cast<double>(request_.to - request_.from);
    // Stays at 99 or below until Run has stored the result. From 1000 to 1200 with lastTime at
    // 1050, it is 25.
    percent_ = std::clamp(static_cast<int>(done), 0, 99);
  });
  // Added before any packet, so the file can start at a keyframe that brings no parameter sets
  // itself.
  for (const auto& nal : SdpParameterSets(codec, sdp->fmtp)) depacketizer.AddParameterSet(nal);
  RtpReorder reorder([&](const std::vector<std::uint8_t>& bytes) {
    if (auto packet = ParseRtp(bytes.data(), bytes.size())) depacketizer.Push(*packet);
  });
  const auto covered = [&] {
    return lastTime >= static_cast<double>(request_.to) - kCoverSlackSeconds;
  };

  bool bye = false;
  using Clock = std::chrono::steady_clock;
  auto lastKeepAlive = Clock::now();
  // Only media counts: a stalled recorder may still send RTCP reports.
  auto lastMedia = Clock::now();
  const auto idle = std::chrono::milliseconds(timing_.idleTimeoutMs);
  std::vector<std::uint8_t> bytes;
  while (!stopping_ && !pastEnd && !failed && !bye) {
    const auto now = Clock::now();
    if (now - lastKeepAlive >= keepAlive) {
      rtsp_.Send("GET_PARAMETER", sdp->sessionControl, {"Session: " + session});
      lastKeepAlive = now;
    }
    // Waits until the idle limit or the next keep-alive, whichever is sooner: with 6 s of idle
    // time left and a keep-alive due in 3 s, that is 3 s.
    const auto wait = std::min(lastMedia + idle, lastKeepAlive + keepAlive) - now;
    if (now - lastMedia >= idle) {
      // A lost BYE leaves a UDP replay that covered its range to end in
      // silence.
      if (!overUdp || !covered()) failed = ReplayOutcome::kStalled;
      break;
    }
    // The cast rounds down; the extra millisecond keeps the last fraction of a wait from becoming
    // a time-out of 0 and a busy loop.
    const auto got = media->Next(
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1,
        &bytes);
    // kTimeout and kOther match no branch: the loop comes round, sends a keep-alive that is due
    // and tests the idle limit.
    if (got == MediaChannel::Got::kClosed) {
      failed = rtsp_.Oversized().empty() ? ReplayOutcome::kDropped : ReplayOutcome::kOversized;
    } else if (got == MediaChannel::Got::kRtp) {
      // RTP of any payload type shows that the recorder is sending, though only the described
      // video goes on to reorder.
      lastMedia = Clock::now();
      if (auto packet = ParseRtp(bytes.data(), bytes.size());
          packet && packet->payloadType == sdp->payloadType) {
        reorder.Push(packet->sequence, std::move(bytes));
      }
    } else if (got == MediaChannel::Got::kRtcp) {
      bye = RtcpHasBye(bytes.data(), bytes.size());
    }
  }
  // The reorder buffer goes first, as the packets it still holds may belong to the depacketizer's
  // last unit.
  if (!failed && !stopping_) {
    reorder.Flush();
    depacketizer.Flush();
  }
  // After a stop the connection is already shut down, so no TEARDOWN is sent.
  if (!stopping_) {
    rtsp_.Request("TEARDOWN", sdp->sessionControl, {"Session: " + session}, kTeardownTimeoutMs);
  }
  // Must come before Judged: Seconds() counts the last unit's length only once Finish has written
  // it.
  const bool finished = writer.Finish();
  // A unit past the end shows that the recorder went through the whole range, so a gap before the
  // end is not cut short here; the length check in Judged still applies.
  ReplayResult result = Judged(writer, finished, failed, !pastEnd && !covered(), firstWritten);
  result.lostPackets = reorder.Lost();
  return result;
}

ReplayResult Replay::Judged(const FragmentedMp4Writer& writer, bool finished,
                            std::optional<ReplayOutcome> failed, bool cutShort,
                            double firstWritten) const {
  // The failure seen while streaming goes first, because Finish also returns false after a write
  // error or when no frame was written, and would hide the cause.
  if (failed == ReplayOutcome::kOversized)
    return Ended(*failed, "the stream: " + rtsp_.Oversized());
  if (failed) return Ended(*failed);
  if (!finished) return Ended(ReplayOutcome::kUnwritable);
  if (cutShort) return Ended(ReplayOutcome::kCutShort);
  // The piece must last as long as the range it stands for, from the
  // keyframe it starts at: a recorder's clock that leaps would otherwise
  // land a piece hours long, or one with a hole, as a success.
  const double planned = static_cast<double>(request_.to) - firstWritten;
  // For a range ending at 1200 whose first frame lies at 1000.5, 199.5 s are planned, and a piece
  // of 198.5 to 200.5 s passes.
  if (std::fabs(writer.Seconds() - planned) > kCoverSlackSeconds) {
    char lasts[64];
    std::snprintf(lasts, sizeof lasts, "%.1f s for %.1f s", writer.Seconds(), planned);
    return Ended(ReplayOutcome::kMistimed, lasts);
  }
  return Ended(ReplayOutcome::kCovered);
}

}  // namespace onvif
