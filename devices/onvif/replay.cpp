#include "devices/onvif/replay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

#include "devices/onvif/fragmented_mp4.h"
#include "devices/onvif/rtp_packet.h"
#include "devices/onvif/video_depacketizer.h"
#include "platform/utc_text.h"

namespace onvif {
namespace {

// A range counts as covered when the last frame is this close to its end.
constexpr double kCoverSlackSeconds = 1.0;
constexpr int kTeardownTimeoutMs = 2000;
constexpr int kDefaultSessionTimeoutSeconds = 60;

std::string Resolve(const std::string& base, const std::string& control) {
  if (control.empty() || control == "*") return base;
  if (control.rfind("rtsp://", 0) == 0 || control.rfind("RTSP://", 0) == 0) return control;
  if (!base.empty() && base.back() == '/') return base + control;
  return base + "/" + control;
}

double NtpSeconds(std::uint64_t ntp) {
  return static_cast<double>(NtpToUnix(ntp)) +
         static_cast<double>(ntp & 0xFFFFFFFFu) / 4294967296.0;
}

// The RTSP address with the host we reach the device service at.
std::string WithDeviceHost(const std::string& uri, const std::string& deviceUrl) {
  auto rtsp = ParseRtspUrl(uri);
  const auto scheme = deviceUrl.find("://");
  if (!rtsp || scheme == std::string::npos) return uri;
  std::string authority = deviceUrl.substr(scheme + 3);
  authority = authority.substr(0, authority.find('/'));
  std::string host;
  if (!authority.empty() && authority[0] == '[') {
    host = authority.substr(0, authority.find(']') + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  const auto pathStart = uri.find('/', 7);
  const std::string path = pathStart == std::string::npos ? "/" : uri.substr(pathStart);
  return "rtsp://" + host + ":" + std::to_string(rtsp->port) + path;
}

// Why an answer of the recorder ends the replay, if it does.
std::optional<std::pair<ReplayOutcome, int>> BadAnswer(const std::optional<RtspResponse>& answer) {
  if (!answer) return std::pair{ReplayOutcome::kNoAnswer, 0};
  if (answer->status != 200) return std::pair{ReplayOutcome::kRefused, answer->status};
  return std::nullopt;
}

}  // namespace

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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      inSession = false;
      if (sawVideo && inVideo) break;  // only the first video section
      inVideo = line.rfind("m=video ", 0) == 0;
      if (inVideo) {
        sawVideo = true;
        std::istringstream m(line.substr(2));
        std::string media, port, proto;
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
        video.fmtp.erase(0, video.fmtp.find_first_not_of(' '));
      }
    }
  }
  if (!sawVideo) return std::nullopt;
  video.sessionControl = Resolve(base, sessionControl);
  video.control = Resolve(base, mediaControl);
  return video;
}

std::string ReplayResult::Describe() const {
  switch (outcome) {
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
    case ReplayOutcome::kRefused:
      return step + " refused: " + std::to_string(status);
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
  }
  return "unknown outcome";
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
  if (thread_.joinable()) thread_.detach();  // only the thread itself drops the last reference
}

void Replay::Stop() {
  stopping_ = true;
  rtsp_.Shutdown();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) return;
    thread_.join();
  }
  // A block in flight on another thread has ended.
  platform::LockGuard lock(deliveryMutex_);
}

void Replay::Deliver(const std::uint8_t* data, std::size_t size) {
  platform::LockGuard lock(deliveryMutex_);
  if (!stopping_ && sink_) sink_(data, size);
}

std::optional<ReplayResult> Replay::Result() const {
  platform::LockGuard lock(resultMutex_);
  return result_;
}

void Replay::Run() {
  ReplayResult result = Stream();
  const bool covered = result.Ok();
  {
    platform::LockGuard lock(resultMutex_);
    result_ = std::move(result);
  }
  percent_ = covered ? 100 : -1;
  // The thread's own reference to the replay drops here.
}

ReplayResult Replay::Ended(ReplayOutcome outcome, std::string step, int status) const {
  if (stopping_) return {ReplayOutcome::kStopped, {}, 0};
  return {outcome, std::move(step), status};
}

ReplayResult Replay::Stream() {
  const std::string uri = WithDeviceHost(request_.uri, request_.deviceUrl);
  auto url = ParseRtspUrl(uri);
  if (!url || request_.to <= request_.from) return Ended(ReplayOutcome::kBadRequest);
  if (!rtsp_.Connect(*url, timing_.connectTimeoutMs)) {
    return Ended(ReplayOutcome::kUnreachable, url->host + ":" + std::to_string(url->port));
  }
  const std::string require = "Require: onvif-replay";

  auto described = rtsp_.Request("DESCRIBE", uri, {"Accept: application/sdp", require},
                                 timing_.requestTimeoutMs);
  if (auto why = BadAnswer(described)) return Ended(why->first, "DESCRIBE", why->second);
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

  auto setup = rtsp_.Request("SETUP", sdp->control,
                             {"Transport: RTP/AVP/TCP;unicast;interleaved=0-1", require},
                             timing_.requestTimeoutMs);
  if (auto why = BadAnswer(setup)) return Ended(why->first, "SETUP", why->second);
  const std::string sessionHeader = setup->Header("session");
  const std::string session = sessionHeader.substr(0, sessionHeader.find(';'));
  if (session.empty()) return Ended(ReplayOutcome::kUnsupported, "a SETUP without a session");
  // The recorder forgets a session it hears nothing from for its time-out
  // (60 s unless it says otherwise): a replay slower than real time would
  // outlive it.
  int sessionTimeout = kDefaultSessionTimeoutSeconds;
  if (const auto pos = sessionHeader.find("timeout="); pos != std::string::npos) {
    sessionTimeout = std::max(2, std::atoi(sessionHeader.c_str() + pos + 8));
  }
  const auto keepAlive = std::chrono::seconds(sessionTimeout / 2);
  int rtpChannel = 0;
  const std::string transport = setup->Header("transport");
  if (const auto pos = transport.find("interleaved="); pos != std::string::npos) {
    rtpChannel = std::atoi(transport.c_str() + pos + 12);
  }

  auto play = rtsp_.Request("PLAY", sdp->sessionControl,
                            {"Session: " + session,
                             "Range: clock=" + platform::UtcClockText(request_.from) + "-" +
                                 platform::UtcClockText(request_.to),
                             "Rate-Control: no", require},
                            timing_.requestTimeoutMs);
  if (auto why = BadAnswer(play)) return Ended(why->first, "PLAY", why->second);

  FragmentedMp4Writer writer(codec,
                             [this](const std::uint8_t* d, std::size_t n) { Deliver(d, n); });
  double lastTime = -1;
  bool pastEnd = false;
  std::optional<ReplayOutcome> failed;
  std::optional<std::uint32_t> firstTimestamp;
  VideoDepacketizer depacketizer(codec, [&](AccessUnit&& unit) {
    if (pastEnd || failed) return;
    if (!firstTimestamp) firstTimestamp = unit.timestamp;
    const double time =
        unit.ntp ? NtpSeconds(*unit.ntp)
                 : static_cast<double>(request_.from) +
                       static_cast<std::int32_t>(unit.timestamp - *firstTimestamp) / 90000.0;
    if (time > static_cast<double>(request_.to)) {
      pastEnd = true;
      return;
    }
    if (!writer.Write(unit, depacketizer.ParameterSets())) {
      failed = ReplayOutcome::kUnwritable;
      return;
    }
    if (!writer.started()) return;
    lastTime = std::max(lastTime, time);
    const double done = (lastTime - static_cast<double>(request_.from)) * 100.0 /
                        static_cast<double>(request_.to - request_.from);
    percent_ = std::clamp(static_cast<int>(done), 0, 99);
  });
  for (const auto& nal : SdpParameterSets(codec, sdp->fmtp)) depacketizer.AddParameterSet(nal);

  bool bye = false;
  using Clock = std::chrono::steady_clock;
  auto lastKeepAlive = Clock::now();
  // Only media counts: a stalled recorder may still send RTCP reports.
  auto lastMedia = Clock::now();
  const auto idle = std::chrono::milliseconds(timing_.idleTimeoutMs);
  while (!stopping_ && !pastEnd && !failed && !bye) {
    const auto now = Clock::now();
    if (now - lastKeepAlive >= keepAlive) {
      rtsp_.Send("GET_PARAMETER", sdp->sessionControl, {"Session: " + session});
      lastKeepAlive = now;
    }
    const auto wait = std::min(lastMedia + idle, lastKeepAlive + keepAlive) - now;
    if (now - lastMedia >= idle) {
      failed = ReplayOutcome::kStalled;
      break;
    }
    bool timedOut = false;
    auto frame = rtsp_.ReadFrame(
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1,
        &timedOut);
    if (!frame) {
      if (timedOut) continue;  // the loop tells a stall from a keep-alive due
      failed = ReplayOutcome::kDropped;
      break;
    }
    if (frame->channel == rtpChannel) {
      lastMedia = Clock::now();
      if (auto packet = ParseRtp(frame->data.data(), frame->data.size());
          packet && packet->payloadType == sdp->payloadType) {
        depacketizer.Push(*packet);
      }
    } else if (frame->channel == rtpChannel + 1) {
      bye = RtcpHasBye(frame->data.data(), frame->data.size());
    }
  }
  if (!failed && !stopping_) depacketizer.Flush();
  if (!stopping_) {
    rtsp_.Request("TEARDOWN", sdp->sessionControl, {"Session: " + session}, kTeardownTimeoutMs);
  }
  const bool finished = writer.Finish();
  if (failed) return Ended(*failed);
  if (!finished) return Ended(ReplayOutcome::kUnwritable);
  if (!pastEnd && lastTime < static_cast<double>(request_.to) - kCoverSlackSeconds) {
    return Ended(ReplayOutcome::kCutShort);
  }
  return Ended(ReplayOutcome::kCovered);
}

}  // namespace onvif
