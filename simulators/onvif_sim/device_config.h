// What one simulated ONVIF recorder holds: its recordings (one per video
// source) with their continuous data ranges and events, its login, its clock
// and the faults tests switch on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace onvif_sim {

// [start, end) in seconds since 1970, UTC.
struct Interval {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

enum class EventKind { kMotion, kAlarm };

struct Event {
  Interval when;
  EventKind kind = EventKind::kMotion;
};

struct RecordingConfig {
  std::string sourceName;
  std::vector<Interval> data;  // sorted, disjoint, not touching
  std::vector<Event> events;   // sorted by start
};

// A moving ball compresses to almost nothing; a moving zone plate gives
// the bit rate of a real camera.
enum class Pattern { kBall, kZonePlate };

struct VideoConfig {
  Pattern pattern = Pattern::kBall;
  int width = 320;
  int height = 240;
  int fps = 10;
  int keyframeInterval = 10;  // frames
  int quantizer = 28;         // constant quantizer of the H.264 encoder
};

struct Faults {
  bool refuseLogin = false;
  // Media seconds of each replay after which the RTSP connection is closed,
  // or after which nothing more is sent while it stays up.
  std::optional<double> dropAfterSeconds;
  std::optional<double> stallAfterSeconds;
  // Recorders that stamp their stream differently, at a media second of
  // each replay: from then on the RTP timestamps leap ahead while the
  // ONVIF times run on; the frame there is sent twice (same times); the
  // frame there carries the D bit and the RTP clock restarts (steps back).
  std::optional<double> rtpJumpAfterSeconds;
  std::optional<double> repeatFrameAtSeconds;
  std::optional<double> discontinuityAtSeconds;
  // Replays over UDP: every Nth RTP packet goes out after the one following it
  // (the pair swapped); every Nth packet is not sent.
  std::optional<int> udpReorderEvery;
  std::optional<int> udpDropEvery;
};

// The RTP transports a replay's SETUP may ask for; any other is answered
// 461 Unsupported Transport. Multicast only refuses both unicast ones.
enum class RtpTransport { kTcp, kUdp, kBoth, kMulticast };

struct DeviceConfig {
  std::string name;  // for messages only
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;      // HTTP, the device service; 0 = ephemeral
  std::uint16_t rtspPort = 0;  // 0 = ephemeral
  std::string user = "admin";
  std::string password = "admin";
  // Seconds the recorder's clock runs ahead of the host's.
  std::int64_t clockOffset = 0;
  // HTTP status of a refused WS-Security login: 400 or 401.
  int authFaultStatus = 400;
  // HTTP digest instead of WS-Security: a request without a good
  // Authorization header is answered 401 with a challenge.
  bool httpDigest = false;
  // RTSP digest authentication of the replays, with the same account.
  bool rtspDigest = false;
  RtpTransport rtpTransport = RtpTransport::kBoth;
  // The recording service (GetRecordings); without it recordings are found
  // through the search service alone, as Profile G allows.
  bool recordingControl = true;
  // Most results one GetRecordingSearchResults / GetEventSearchResults gives.
  std::size_t searchPage = 100;
  std::string controlPath;  // control socket; empty = none
  VideoConfig video;
  std::vector<RecordingConfig> recordings;  // at most 64
  Faults faults;
};

// Sorts and merges each recording's data ranges and sorts its events.
void Normalise(RecordingConfig& recording);

// "Recording1", "VideoSource1", "Video1" for recording index 0.
std::string RecordingToken(std::size_t index);
std::string SourceToken(std::size_t index);
std::string TrackToken(std::size_t index);
// Index of a recording token, or nullopt when the device has no such one.
std::optional<std::size_t> RecordingIndex(const DeviceConfig& config, const std::string& token);

}  // namespace onvif_sim
