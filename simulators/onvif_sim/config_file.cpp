// INI-like: one [section] per recorder; times of data ranges and events are
// UTC, as the recorder reports them on the wire. See README.md.
#include "simulators/onvif_sim/config_file.h"

#include <cstdlib>

#include "simulators/recorder_sim/config_text.h"

namespace onvif_sim {

namespace {

using recorder_sim::Clock;
using recorder_sim::Day;
using recorder_sim::Number;
using recorder_sim::SplitCommas;

// The message for a bad recordings value spells this number out, so the two have to change
// together.
constexpr std::size_t kMaxRecordings = 64;

// Accepts a text that is a number as a whole, from 0 to below 1e9: for "2.5s" strtod stops at the
// s, short of the end, and the text is refused. NaN fails the comparison with 0. The empty text
// needs its own check, since it would otherwise pass as 0. out may be written even when the result
// is false.
bool Seconds(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && out >= 0 && out < 1e9;
}

// Builds the recorders from the lines that ConfigLines reads: a section line adds a device, and
// the keys after it fill in the last one added. devices_ is not cleared between runs, so each text
// gets a Parser of its own.
class Parser : public recorder_sim::ConfigLines {
 public:
  std::optional<std::vector<DeviceConfig>> Run(const std::string& text, std::string& error) {
    if (!Read(text, error)) return std::nullopt;
    // Ranges are put in order only after the last line, because a later line can overlap an
    // earlier one: 080000-100000 and 095000-110000 of one day become a single range from 8 to 11
    // o'clock.
    for (auto& device : devices_) {
      for (auto& r : device.recordings) Normalise(r);
    }
    return devices_;
  }

 private:
  void Section(std::string name) override {
    devices_.emplace_back();
    devices_.back().name = std::move(name);
  }

  bool Key(const std::string& key, const std::string& value) override {
    // back() needs at least one section; a key before the first one is refused before it gets
    // here.
    return SetKey(key, value, devices_.back());
  }

  // Both bounds are allowed. what is the name the message gives to the value.
  bool Positive(const std::string& value, int& out, int most, const char* what) {
    if (!Number(value, out) || out < 1 || out > most) {
      return Fail(std::string(what) + " is 1.." + std::to_string(most));
    }
    return true;
  }

  // Stores one value, or returns through Fail, which ends the parse. The keys source, data and
  // event are checked against the recordings known so far, so the recordings line has to stand
  // above them.
  bool SetKey(const std::string& key, const std::string& value, DeviceConfig& d) {
    if (key == "address") {
      d.address = value;
    } else if (key == "port") {
      if (!Number(value, d.port)) return Fail("bad port");
    } else if (key == "rtsp_port") {
      if (!Number(value, d.rtspPort)) return Fail("bad rtsp_port");
    } else if (key == "user") {
      d.user = value;
    } else if (key == "password") {
      d.password = value;
    } else if (key == "clock_offset") {
      if (!Number(value, d.clockOffset)) return Fail("bad clock_offset");
    } else if (key == "auth_fault_status") {
      if (!Number(value, d.authFaultStatus) ||
          (d.authFaultStatus != 400 && d.authFaultStatus != 401)) {
        return Fail("auth_fault_status is 400 or 401");
      }
    } else if (key == "http_digest") {
      if (value != "0" && value != "1") return Fail("http_digest is 0 or 1");
      d.httpDigest = value == "1";
    } else if (key == "rtsp_digest") {
      if (value != "0" && value != "1") return Fail("rtsp_digest is 0 or 1");
      d.rtspDigest = value == "1";
    } else if (key == "rtp_transport") {
      if (value == "tcp") {
        d.rtpTransport = RtpTransport::kTcp;
      } else if (value == "udp") {
        d.rtpTransport = RtpTransport::kUdp;
      } else if (value == "both") {
        d.rtpTransport = RtpTransport::kBoth;
      } else if (value == "multicast") {
        d.rtpTransport = RtpTransport::kMulticast;
      } else {
        return Fail("rtp_transport is tcp, udp, both or multicast");
      }
    } else if (key == "search_page") {
      if (!Number(value, d.searchPage) || d.searchPage < 1) return Fail("search_page is 1 or more");
    } else if (key == "control") {
      d.controlPath = value;
    } else if (key == "pattern") {
      if (value != "ball" && value != "zone-plate") return Fail("pattern is ball or zone-plate");
      d.video.pattern = value == "zone-plate" ? Pattern::kZonePlate : Pattern::kBall;
    } else if (key == "width") {
      return Positive(value, d.video.width, 4096, "width");
    } else if (key == "height") {
      return Positive(value, d.video.height, 4096, "height");
    } else if (key == "fps") {
      return Positive(value, d.video.fps, 120, "fps");
    } else if (key == "keyframe_interval") {
      return Positive(value, d.video.keyframeInterval, 1000, "keyframe_interval");
    } else if (key == "quantizer") {
      return Positive(value, d.video.quantizer, 51, "quantizer");
    } else if (key == "recordings") {
      std::size_t n;
      if (!Number(value, n) || n > kMaxRecordings) return Fail("recordings is 0..64");
      // Resizing keeps what the remaining recordings already hold: a second line with a smaller
      // number drops the last ones, a larger one adds empty ones.
      d.recordings.resize(n);
    } else if (key.rfind("source", 0) == 0 && key.size() > 6) {
      std::size_t n;
      // The number after the six letters of "source" counts from 1: source2 names recordings[1].
      // Zero has to be refused, as n - 1 would wrap around to a huge index.
      if (!Number(key.substr(6), n) || n < 1 || n > d.recordings.size()) {
        return Fail("no such recording: " + key);
      }
      d.recordings[n - 1].sourceName = value;
    } else if (key == "data" || key == "daily_data") {
      // The four keys share one reader; the flags tell it whether a range of days and whether a
      // kind of event is expected.
      return Lines(value, d, key == "daily_data", false);
    } else if (key == "event" || key == "daily_event") {
      return Lines(value, d, key == "daily_event", true);
    } else if (key == "recording_control") {
      if (value != "0" && value != "1") return Fail("recording_control is 0 or 1");
      d.recordingControl = value == "1";
    } else if (key == "fault_refuse_login") {
      if (value != "0" && value != "1") return Fail("a fault flag is 0 or 1");
      d.faults.refuseLogin = value == "1";
    } else if (key == "fault_drop_after" || key == "fault_stall_after") {
      double s;
      // Zero and fractions are valid here. Which of the two fields takes the value is decided only
      // after it has been checked.
      if (!Seconds(value, s)) return Fail("bad seconds");
      (key == "fault_drop_after" ? d.faults.dropAfterSeconds : d.faults.stallAfterSeconds) = s;
    } else if (key == "fault_rtp_jump_after" || key == "fault_repeat_frame_at" ||
               key == "fault_discontinuity_at") {
      double s;
      if (!Seconds(value, s)) return Fail("bad seconds");
      (key == "fault_rtp_jump_after"    ? d.faults.rtpJumpAfterSeconds
       : key == "fault_repeat_frame_at" ? d.faults.repeatFrameAtSeconds
                                        : d.faults.discontinuityAtSeconds) = s;
    } else if (key == "fault_udp_reorder_every" || key == "fault_udp_drop_every") {
      int n;
      // The key itself serves as the name, so the message shows which of the two was wrong.
      // Positive has already reported the failure, so it is only passed on.
      if (!Positive(value, n, 1000000, key.c_str())) return false;
      (key == "fault_udp_reorder_every" ? d.faults.udpReorderEvery : d.faults.udpDropEvery) = n;
    } else {
      // An unknown key is an error, so a misspelt one cannot leave a default in force unnoticed.
      return Fail("unknown key " + key);
    }
    return true;
  }

  // data = recording, yyyymmdd, hhmmss-hhmmss
  // event = recording, yyyymmdd, hhmmss-hhmmss, motion|alarm
  // daily_*: recording or *, yyyymmdd-yyyymmdd, ...
  bool Lines(const std::string& value, DeviceConfig& d, bool daily, bool event) {
    // Everything is checked before the loop at the end stores anything, so a refused line adds no
    // ranges.
    const auto parts = SplitCommas(value);
    if (parts.size() != (event ? 4u : 3u)) {
      return Fail(event ? "expected recording, day, hhmmss-hhmmss, motion|alarm"
                        : "expected recording, day, hhmmss-hhmmss");
    }
    std::vector<std::size_t> targets;
    // The star is special only in daily lines; in a plain line it goes on to Number and is refused
    // as no such recording. Without recordings it selects none, and the line adds nothing.
    if (daily && parts[0] == "*") {
      for (std::size_t i = 0; i < d.recordings.size(); ++i) targets.push_back(i);
    } else {
      std::size_t n;
      if (!Number(parts[0], n) || n < 1 || n > d.recordings.size()) {
        return Fail("no such recording");
      }
      targets.push_back(n - 1);
    }
    // A plain line is a range of one day, so the same loop serves both forms.
    std::string firstDay = parts[1];
    std::string lastDay = parts[1];
    if (daily) {
      const auto dash = parts[1].find('-');
      if (dash == std::string::npos) return Fail("a daily line needs yyyymmdd-yyyymmdd");
      firstDay = parts[1].substr(0, dash);
      lastDay = parts[1].substr(dash + 1);
    }
    std::int64_t from, to;
    if (!Day(firstDay, from) || !Day(lastDay, to)) return Fail("bad day");
    if (to < from) return Fail("day range ends before it starts");
    // from and to count days, not seconds. Both ends are included, so at most 3661 days pass,
    // which for 64 recordings makes 234304 ranges from one line.
    if (to - from > 3660) return Fail("day range longer than ten years");
    const auto dash = parts[2].find('-');
    std::int64_t begin, end;
    // The times become seconds of the day. The end may be 86400, the end of the day, but a start
    // there is refused, as it is 000000 of the next day.
    if (dash == std::string::npos || !Clock(parts[2].substr(0, dash), begin, true) ||
        !Clock(parts[2].substr(dash + 1), end, true) || begin == 86400) {
      return Fail("bad hhmmss-hhmmss");
    }
    // Checked before the step below, which moves only an end that is smaller than the start; equal
    // times would be stored as a range without length.
    if (end == begin) return Fail("empty time range");
    // An end before the start is on the next day.
    if (end < begin) end += 86400;
    // Motion is the default, so only alarm has to be set. For data lines the value is not used.
    EventKind kind = EventKind::kMotion;
    if (event) {
      if (parts[3] == "alarm") {
        kind = EventKind::kAlarm;
      } else if (parts[3] != "motion") {
        return Fail("an event is motion or alarm");
      }
    }
    for (auto day = from; day <= to; ++day) {
      // For 230000-013000, begin is 82800 and end is 5400 + 86400 = 91800, so the range runs past
      // midnight to 01:30 of the following day.
      const Interval when{day * 86400 + begin, day * 86400 + end};
      for (auto t : targets) {
        if (event) {
          d.recordings[t].events.push_back({when, kind});
        } else {
          d.recordings[t].data.push_back(when);
        }
      }
    }
    return true;
  }

  // One entry for each section, in the order of the text.
  std::vector<DeviceConfig> devices_;
};

}  // namespace

std::optional<std::vector<DeviceConfig>> ParseConfig(const std::string& text, std::string& error) {
  return Parser().Run(text, error);
}

std::optional<std::vector<DeviceConfig>> LoadConfigFile(const std::string& path,
                                                        std::string& error) {
  const auto text = recorder_sim::ReadConfigText(path, error);
  // When the file cannot be read, error holds what ReadConfigText put there, and nothing is
  // parsed.
  if (!text) return std::nullopt;
  return ParseConfig(*text, error);
}

}  // namespace onvif_sim
