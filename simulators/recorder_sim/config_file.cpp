// Configuration file of recorder-sim: INI-like, one section per recorder.
//
//   # or ; starts a comment line
//   [Front door]               the section name names the recorder
//   address = 127.0.0.1        listening address (default 127.0.0.1)
//   port = 37001               listening port (0 or missing: ephemeral)
//   device_type = 1            0 PCDVR, 1 HIK, 2 QX5000, 3 DX, 4 DH (default 1)
//   user = admin               login user (default admin)
//   verifier = spake2p-argon2id:...
//                              what the recorder keeps of the user's password,
//                              as `recorder-sim --hash-password USER` writes it
//                              (default: of user admin, password admin)
//   channels = 4               channel count, 0..64
//   channel3 = Back yard       name of channel 3 (counted from 1); unnamed = empty
//   right = 1                  backup right sent after a PCDVR login: 1, 0 or -1
//   rate = 0                   pace of each playback in bytes/s; 0 = as fast as possible
//   max_playbacks = 0          playbacks the user may have at once; 0 = no limit
//   format_mark = IMKH         generated files start with these bytes
//   format_mark = hex:000001C6 the same, as pairs of hex digits
//   content = video            generated files are video (default) or filler
//   bytes_per_second = 2000    filler size per recorded second (default 2000)
//   media_folder = /srv/media  folder of the files named by media=
//   file = 1, 20261218, 080000-093000, 2
//   file = 1, 20261218, 100000-110000, 3, media=front.mp4
//   file = 2, 20261218, 000000-235959, 0, size=1048576
//   file = 3, 20261218, 220000-013000+1, 2
//                              channel (from 1), day yyyymmdd, start-end
//                              hhmmss (+N: the end is N days later), record
//                              type; then optionally the bytes of a media
//                              file or the size of generated filler
//   daily = *, 20261210-20261220, 080000-120000, 2
//                              the same record file on every day of the range,
//                              for one channel or every channel (*)
//   fault_refuse_login = 1
//   fault_refuse_playback = 1
//   fault_withhold_right = 1   a PCDVR login gets no right message at all
//   fault_stall_after = N      bytes of each playback before it stalls
//   fault_drop_after = N       bytes of each playback before the connection drops
//   fault_negative_status_after = N
//   fault_claim_total = N      total size each playback claims, whatever it sends
//
// Keys apply to the section they are in, in order: format_mark, content,
// bytes_per_second and media_folder affect the file lines after them. Gaps
// are the times between file lines.
#include "simulators/recorder_sim/config_file.h"

#include <charconv>

#include "platform/civil_time.h"
#include "simulators/recorder_sim/config_text.h"

namespace recorder_sim {

namespace {

struct SectionDefaults {
  std::string formatMark;
  bool video = true;
  std::uint64_t bytesPerSecond = 2000;
  std::string mediaFolder;
};

class Parser : public ConfigLines {
 public:
  std::optional<std::vector<RecorderConfig>> Run(const std::string& text, std::string& error) {
    if (!Read(text, error)) return std::nullopt;
    return recorders_;
  }

 private:
  void Section(std::string name) override {
    recorders_.emplace_back();
    recorders_.back().name = std::move(name);
    defaults_ = SectionDefaults();
  }

  bool Key(const std::string& key, const std::string& value) override {
    return SetKey(key, value, recorders_.back());
  }

  bool SetKey(const std::string& key, const std::string& value, RecorderConfig& r) {
    if (key == "address") {
      r.address = value;
    } else if (key == "port") {
      if (!Number(value, r.port)) return Fail("bad port");
    } else if (key == "device_type") {
      if (!Number(value, r.deviceType) || r.deviceType > 4) return Fail("device_type is 0..4");
    } else if (key == "user") {
      r.user = value;
    } else if (key == "verifier") {
      auto v = protocol::ParseVerifier(value);
      if (!v) return Fail("bad verifier (write one with recorder-sim --hash-password USER)");
      r.verifier = *v;
    } else if (key == "password") {
      return Fail(
          "passwords are not kept: write a verifier with recorder-sim --hash-password USER");
    } else if (key == "channels") {
      std::size_t n;
      if (!Number(value, n) || n > 64) return Fail("channels is 0..64");
      r.channels.resize(n);
    } else if (key.rfind("channel", 0) == 0 && key.size() > 7) {
      std::size_t n;
      if (!Number(key.substr(7), n) || n < 1 || n > r.channels.size()) {
        return Fail("no such channel: " + key);
      }
      r.channels[n - 1].name = value;
    } else if (key == "right") {
      if (!Number(value, r.right) || r.right < -1 || r.right > 1)
        return Fail("right is 1, 0 or -1");
    } else if (key == "rate") {
      if (!Number(value, r.rateBytesPerSecond)) return Fail("bad rate");
    } else if (key == "max_playbacks") {
      if (!Number(value, r.maxPlaybacks) || r.maxPlaybacks < 0) return Fail("bad max_playbacks");
    } else if (key == "format_mark") {
      if (value.rfind("hex:", 0) == 0) return Hex(value.substr(4), defaults_.formatMark);
      defaults_.formatMark = value;
    } else if (key == "content") {
      if (value != "video" && value != "filler") return Fail("content is video or filler");
      defaults_.video = value == "video";
    } else if (key == "bytes_per_second") {
      if (!Number(value, defaults_.bytesPerSecond)) return Fail("bad bytes_per_second");
    } else if (key == "media_folder") {
      defaults_.mediaFolder = value;
    } else if (key == "file") {
      return File(value, r, false);
    } else if (key == "daily") {
      return File(value, r, true);
    } else if (key == "fault_refuse_login") {
      return Flag(value, r.faults.refuseLogin);
    } else if (key == "fault_refuse_playback") {
      return Flag(value, r.faults.refusePlayback);
    } else if (key == "fault_withhold_right") {
      return Flag(value, r.faults.withholdRight);
    } else if (key == "fault_stall_after") {
      return Count(value, r.faults.stallAfterBytes);
    } else if (key == "fault_drop_after") {
      return Count(value, r.faults.dropAfterBytes);
    } else if (key == "fault_negative_status_after") {
      return Count(value, r.faults.negativeStatusAfterBytes);
    } else if (key == "fault_claim_total") {
      return Count(value, r.faults.claimedTotalBytes);
    } else {
      return Fail("unknown key " + key);
    }
    return true;
  }

  bool Hex(const std::string& digits, std::string& out) {
    if (digits.size() % 2 != 0) return Fail("hex: needs pairs of hex digits");
    out.clear();
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      unsigned byte;
      const auto [p, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, byte, 16);
      if (ec != std::errc() || p != digits.data() + i + 2) return Fail("bad hex digit");
      out.push_back(static_cast<char>(byte));
    }
    return true;
  }

  bool Flag(const std::string& value, bool& out) {
    if (value != "0" && value != "1") return Fail("a fault flag is 0 or 1");
    out = value == "1";
    return true;
  }

  bool Count(const std::string& value, std::optional<std::uint64_t>& out) {
    std::uint64_t n;
    if (!Number(value, n)) return Fail("bad byte count");
    out = n;
    return true;
  }

  bool File(const std::string& value, RecorderConfig& r, bool daily) {
    const auto parts = SplitCommas(value);
    if (parts.size() < 4 || parts.size() > 5) {
      return Fail("expected channel, day, hhmmss-hhmmss, type[, media=NAME | size=N]");
    }
    std::vector<std::size_t> channels;
    if (daily && parts[0] == "*") {
      for (std::size_t c = 0; c < r.channels.size(); ++c) channels.push_back(c);
    } else {
      std::size_t c;
      if (!Number(parts[0], c) || c < 1 || c > r.channels.size()) return Fail("no such channel");
      channels.push_back(c - 1);
    }
    std::string firstDay = parts[1];
    std::string lastDay = parts[1];
    if (daily) {
      const auto dash = parts[1].find('-');
      if (dash == std::string::npos) return Fail("daily needs yyyymmdd-yyyymmdd");
      firstDay = parts[1].substr(0, dash);
      lastDay = parts[1].substr(dash + 1);
    }
    std::int64_t from, to;
    if (!Day(firstDay, from) || !Day(lastDay, to)) return Fail("bad day");
    const auto dash = parts[2].find('-');
    const auto plus = parts[2].find('+');
    std::int64_t startSecond, endSecond;
    int laterDays = 0;
    if (dash == std::string::npos || !Clock(parts[2].substr(0, dash), startSecond) ||
        !Clock(parts[2].substr(dash + 1, plus == std::string::npos ? plus : plus - dash - 1),
               endSecond) ||
        (plus != std::string::npos &&
         (!Number(parts[2].substr(plus + 1), laterDays) || laterDays < 0 || laterDays > 366))) {
      return Fail("bad hhmmss-hhmmss[+days]");
    }
    if (std::int64_t{laterDays} * 86400 + endSecond < startSecond) return Fail("end before start");
    std::uint16_t type;
    if (!Number(parts[3], type)) return Fail("bad record type");
    std::string media;
    std::optional<std::uint64_t> size;
    if (parts.size() == 5) {
      if (parts[4].rfind("media=", 0) == 0) {
        media = parts[4].substr(6);
        if (media.empty()) return Fail("empty media name");
        media = defaults_.mediaFolder.empty() ? media : defaults_.mediaFolder + "/" + media;
      } else if (parts[4].rfind("size=", 0) == 0) {
        std::uint64_t n;
        if (!Number(parts[4].substr(5), n)) return Fail("bad size");
        size = n;
      } else {
        return Fail("expected media=NAME or size=N");
      }
    }
    if (to < from) return Fail("day range ends before it starts");
    if (to - from > 3660) return Fail("day range longer than ten years");
    for (auto day = from; day <= to; ++day) {
      const auto start = platform::CivilFromSeconds(day * 86400 + startSecond);
      const auto end = platform::CivilFromSeconds((day + laterDays) * 86400 + endSecond);
      for (std::size_t c : channels) {
        if (defaults_.video && media.empty() && !size) {
          r.channels[c].files.push_back(MakeVideoFile(r.name, static_cast<int>(c) + 1, type, start,
                                                      end, defaults_.formatMark));
          continue;
        }
        const auto seconds = platform::CivilSeconds(end) - platform::CivilSeconds(start);
        RecordFile f = MakeGeneratedFile(
            static_cast<int>(c), type, start, end, defaults_.formatMark,
            size ? *size : static_cast<std::uint64_t>(seconds) * defaults_.bytesPerSecond);
        f.content.mediaPath = media;
        r.channels[c].files.push_back(std::move(f));
      }
    }
    return true;
  }

  std::vector<RecorderConfig> recorders_;
  SectionDefaults defaults_;
};

}  // namespace

std::optional<std::vector<RecorderConfig>> ParseConfig(const std::string& text,
                                                       std::string& error) {
  return Parser().Run(text, error);
}

std::optional<std::vector<RecorderConfig>> LoadConfigFile(const std::string& path,
                                                          std::string& error) {
  const auto text = ReadConfigText(path, error);
  if (!text) return std::nullopt;
  return ParseConfig(*text, error);
}

}  // namespace recorder_sim
