// INI-like: one [section] per recorder; times of data ranges and events are
// UTC, as the recorder reports them on the wire. See README.md.
#include "devices/onvif_sim/config_file.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "devices/protocol/civil_time.h"

namespace onvif_sim {

namespace {

// Bounds the resize in Key. The error text there spells out 64 itself, so the two must change
// together.
constexpr std::size_t kMaxRecordings = 64;

// The carriage return counts as blank because getline removes only the newline, so files with CRLF
// line ends parse alike.
std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// An empty field between commas is kept as an empty part, but a comma at the very end adds none:
// "1,,2" gives three parts and "1,2," gives two.
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, ',')) parts.push_back(Trim(part));
  return parts;
}

// The whole string must be the number: blanks, a leading plus, trailing characters and values too
// large for T all fail. For "12x" out is already 12 when false is returned, so callers must not
// use it then.
template <typename T>
bool Number(const std::string& s, T& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}

// NaN fails the comparison with 0 and infinity fails the upper bound. The end pointer must reach
// the end of the string, so "2.5s" is refused.
bool Seconds(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && out >= 0 && out < 1e9;
}

// Days since 1970 of yyyymmdd.
bool Day(const std::string& s, std::int64_t& out) {
  int y, m, d;
  if (s.size() != 8 || !Number(s.substr(0, 4), y) || !Number(s.substr(4, 2), m) ||
      !Number(s.substr(6, 2), d)) {
    return false;
  }
  // Number accepts a minus sign, so a field such as "-1" gets this far and is stopped by the lower
  // bounds. The month must be valid before it goes into DaysFromCivil.
  if (m < 1 || m > 12 || d < 1 || y < 1970 || y > 9999) return false;
  // The month's length is the distance between the first days of two months, which takes care of
  // leap years. For 20270229 that distance is 28, so day 29 is refused. December has to look at
  // January of the next year.
  const auto next =
      m == 12 ? protocol::DaysFromCivil(y + 1, 1, 1) : protocol::DaysFromCivil(y, m + 1, 1);
  if (d > next - protocol::DaysFromCivil(y, m, 1)) return false;
  out = protocol::DaysFromCivil(y, m, d);
  return true;
}

// Seconds into the day of hhmmss; 240000 is the day's end.
bool Clock(const std::string& s, std::int64_t& out) {
  int h, mi, sec;
  if (s.size() != 6 || !Number(s.substr(0, 2), h) || !Number(s.substr(2, 2), mi) ||
      !Number(s.substr(4, 2), sec)) {
    return false;
  }
  // Accepted so that a range can run to midnight; Lines refuses it as a start.
  if (h == 24 && mi == 0 && sec == 0) {
    out = 86400;
    return true;
  }
  if (h > 23 || mi > 59 || sec > 59) return false;
  out = h * 3600 + mi * 60 + sec;
  return true;
}

// Holds the state of one run: each section line opens a new device and later keys go to the newest
// one. The first bad line ends the run and no devices are returned. Results and line numbers
// accumulate, so every run needs a new object.
class Parser {
 public:
  std::optional<std::vector<DeviceConfig>> Run(const std::string& text, std::string& error) {
    std::stringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
      ++line_;
      const std::string s = Trim(raw);
      // Comments take whole lines. A '#' after a value belongs to the value.
      if (s.empty() || s[0] == '#' || s[0] == ';') continue;
      if (!Line(s)) {
        error = "line " + std::to_string(line_) + ": " + error_;
        return std::nullopt;
      }
    }
    // Ranges of one recording may come from several lines in any order, so this has to wait until
    // the last line is read.
    for (auto& device : devices_) {
      for (auto& r : device.recordings) Normalise(r);
    }
    return devices_;
  }

 private:
  // Returns false so that a check can store its message and leave in one statement; Run adds the
  // line number.
  bool Fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

  bool Line(const std::string& s) {
    if (s.front() == '[') {
      // A lone "[" ends here as well, so the size is at least 2 below and the subtraction cannot
      // wrap.
      if (s.back() != ']') return Fail("section without ']'");
      devices_.emplace_back();
      devices_.back().name = Trim(s.substr(1, s.size() - 2));
      return true;
    }
    // The first '=' splits the line, so a value such as a password may contain more of them.
    const auto eq = s.find('=');
    if (eq == std::string::npos) return Fail("expected key = value");
    if (devices_.empty()) return Fail("key before the first [recorder] section");
    return Key(Trim(s.substr(0, eq)), Trim(s.substr(eq + 1)), devices_.back());
  }

  bool Positive(const std::string& value, int& out, int most, const char* what) {
    if (!Number(value, out) || out < 1 || out > most) {
      return Fail(std::string(what) + " is 1.." + std::to_string(most));
    }
    return true;
  }

  // Order matters within a section: "recordings" sets the size that sourceN, data and event lines
  // are checked against, so it must come before them. A repeated single setting replaces the
  // earlier one, while data and event lines add up.
  bool Key(const std::string& key, const std::string& value, DeviceConfig& d) {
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
      // A later, smaller count drops recordings from the end together with their data and events.
      d.recordings.resize(n);
    } else if (key.rfind("source", 0) == 0 && key.size() > 6) {
      // Recordings count from 1 in the file and from 0 in the vector: "source2" sets index 1. A
      // plain "source" fails the length test above and ends as an unknown key.
      std::size_t n;
      if (!Number(key.substr(6), n) || n < 1 || n > d.recordings.size()) {
        return Fail("no such recording: " + key);
      }
      d.recordings[n - 1].sourceName = value;
    } else if (key == "data" || key == "daily_data") {
      return Lines(value, d, key == "daily_data", false);
    } else if (key == "event" || key == "daily_event") {
      return Lines(value, d, key == "daily_event", true);
    } else if (key == "fault_refuse_login") {
      if (value != "0" && value != "1") return Fail("a fault flag is 0 or 1");
      d.faults.refuseLogin = value == "1";
    } else if (key == "fault_drop_after" || key == "fault_stall_after") {
      double s;
      if (!Seconds(value, s)) return Fail("bad seconds");
      (key == "fault_drop_after" ? d.faults.dropAfterSeconds : d.faults.stallAfterSeconds) = s;
    } else {
      return Fail("unknown key " + key);
    }
    return true;
  }

  // data = recording, yyyymmdd, hhmmss-hhmmss
  // event = recording, yyyymmdd, hhmmss-hhmmss, motion|alarm
  // daily_*: recording or *, yyyymmdd-yyyymmdd, ...
  bool Lines(const std::string& value, DeviceConfig& d, bool daily, bool event) {
    const auto parts = SplitCommas(value);
    // An event line has the kind as its fourth part; a data line must not have one.
    if (parts.size() != (event ? 4u : 3u)) {
      return Fail(event ? "expected recording, day, hhmmss-hhmmss, motion|alarm"
                        : "expected recording, day, hhmmss-hhmmss");
    }
    // Indexes from 0 of the recordings that receive each interval. With no recordings, "*" leaves
    // this empty and the line is accepted without adding anything.
    std::vector<std::size_t> targets;
    if (daily && parts[0] == "*") {
      for (std::size_t i = 0; i < d.recordings.size(); ++i) targets.push_back(i);
    } else {
      std::size_t n;
      if (!Number(parts[0], n) || n < 1 || n > d.recordings.size()) {
        return Fail("no such recording");
      }
      targets.push_back(n - 1);
    }
    // A line for a single day is a range whose first and last day are equal, so the loop below
    // runs once for it.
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
    // Limits what one line can create: at most 3661 intervals for each target, as both end days
    // count.
    if (to - from > 3660) return Fail("day range longer than ten years");
    const auto dash = parts[2].find('-');
    // The start must lie within its day, so 240000 is valid as an end but not as a start.
    std::int64_t begin, end;
    if (dash == std::string::npos || !Clock(parts[2].substr(0, dash), begin) ||
        !Clock(parts[2].substr(dash + 1), end) || begin == 86400) {
      return Fail("bad hhmmss-hhmmss");
    }
    if (end == begin) return Fail("empty time range");
    // An end before the start is on the next day.
    if (end < begin) end += 86400;
    EventKind kind = EventKind::kMotion;
    if (event) {
      if (parts[3] == "alarm") {
        kind = EventKind::kAlarm;
      } else if (parts[3] != "motion") {
        return Fail("an event is motion or alarm");
      }
    }
    for (auto day = from; day <= to; ++day) {
      // The end may lie past midnight: 230000-013000 gives begin 82800 and end 5400 + 86400 =
      // 91800, counted from the start of the same day.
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

  std::vector<DeviceConfig> devices_;
  // Raised before a line is looked at, so the first line is 1; blank and comment lines count too.
  int line_ = 0;
  std::string error_;
};

}  // namespace

std::optional<std::vector<DeviceConfig>> ParseConfig(const std::string& text, std::string& error) {
  return Parser().Run(text, error);
}

std::optional<std::vector<DeviceConfig>> LoadConfigFile(const std::string& path,
                                                        std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  // Binary mode passes the bytes on unchanged, so carriage returns are left for Trim to remove.
  std::stringstream text;
  text << in.rdbuf();
  return ParseConfig(text.str(), error);
}

}  // namespace onvif_sim
