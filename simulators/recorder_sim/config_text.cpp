/*
 * Turns configuration text into trimmed lines and hands each section name and each key with its
 * value to a subclass of ConfigLines, stopping at the first refusal. ReadConfigText loads the
 * text, Read counts and filters its lines, Line sorts them, and Fail keeps the reason that Read
 * puts after the line number. SplitCommas, Day and Clock stand alone and pick values apart.
 */
#include "simulators/recorder_sim/config_text.h"

#include <fstream>
#include <sstream>

#include "platform/civil_time.h"
#include "platform/text.h"

namespace recorder_sim {

// An empty s gives no fields and a trailing comma adds none: "a,,b," gives "a", "" and "b".
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, ',')) parts.emplace_back(platform::Trim(part));
  return parts;
}

bool Day(const std::string& s, std::int64_t& days) {
  int y, m, d;
  if (s.size() != 8 || !Number(s.substr(0, 4), y) || !Number(s.substr(4, 2), m) ||
      !Number(s.substr(6, 2), d)) {
    return false;
  }
  if (m < 1 || m > 12 || d < 1 || y < 1970 || y > 9999) return false;
  // The month's length is the distance between two firsts, so leap years need no table: February
  // 2024 has 29 days and 20240230 is refused.
  const auto next =
      m == 12 ? platform::DaysFromCivil(y + 1, 1, 1) : platform::DaysFromCivil(y, m + 1, 1);
  if (d > next - platform::DaysFromCivil(y, m, 1)) return false;
  days = platform::DaysFromCivil(y, m, d);
  return true;
}

bool Clock(const std::string& s, std::int64_t& seconds, bool dayEnd) {
  int h, mi, sec;
  if (s.size() != 6 || !Number(s.substr(0, 2), h) || !Number(s.substr(2, 2), mi) ||
      !Number(s.substr(4, 2), sec)) {
    return false;
  }
  // Must come before the range check below, which refuses hour 24.
  if (dayEnd && h == 24 && mi == 0 && sec == 0) {
    seconds = 86400;
    return true;
  }
  if (h > 23 || mi > 59 || sec > 59) return false;
  seconds = h * 3600 + mi * 60 + sec;
  return true;
}

bool ConfigLines::Read(const std::string& text, std::string& error) {
  std::stringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    // Counted before blank and comment lines are skipped, so that an error names the line as an
    // editor numbers it.
    ++line_;
    const std::string s(platform::Trim(raw));
    if (s.empty() || s[0] == '#' || s[0] == ';') continue;
    if (!Line(s)) {
      error = "line " + std::to_string(line_) + ": " + error_;
      return false;
    }
  }
  return true;
}

bool ConfigLines::Fail(std::string why) {
  error_ = std::move(why);
  return false;
}

bool ConfigLines::Line(const std::string& s) {
  if (s.front() == '[') {
    if (s.back() != ']') return Fail("section without ']'");
    inSection_ = true;
    Section(std::string(platform::Trim(std::string_view(s).substr(1, s.size() - 2))));
    return true;
  }
  // The first '=' splits the line, so a value may contain more of them.
  const auto eq = s.find('=');
  if (eq == std::string::npos) return Fail("expected key = value");
  if (!inSection_) return Fail("key before the first [recorder] section");
  const std::string_view line(s);
  return Key(std::string(platform::Trim(line.substr(0, eq))),
             std::string(platform::Trim(line.substr(eq + 1))));
}

std::optional<std::string> ReadConfigText(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace recorder_sim
