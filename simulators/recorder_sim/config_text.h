// The pieces both simulators' configuration files are made of: INI-like
// lines ('#' or ';' comment lines, [section] lines, key = value lines), values
// of comma-separated fields, days as yyyymmdd and clock times as hhmmss.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recorder_sim {

// The comma-separated fields of s, each trimmed.
std::vector<std::string> SplitCommas(const std::string& s);

// True when the whole of s is a decimal number that fits out.
template <typename T>
bool Number(const std::string& s, T& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}

// Days since 1970 of a real date yyyymmdd in the years 1970..9999.
bool Day(const std::string& s, std::int64_t& days);
// Seconds into the day of hhmmss, 000000..235959; with dayEnd, 240000 too
// (86400, the day's end).
bool Clock(const std::string& s, std::int64_t& seconds, bool dayEnd = false);

// The line loop of a configuration file: a subclass takes each section and
// each key of it, and refuses a line with Fail.
class ConfigLines {
 public:
  virtual ~ConfigLines() = default;

 protected:
  // False at the first line refused, with error set to "line N: why".
  bool Read(const std::string& text, std::string& error);
  // Says why the line is refused; returns false, for `return Fail(...)`.
  bool Fail(std::string why);

  virtual void Section(std::string name) = 0;
  virtual bool Key(const std::string& key, const std::string& value) = 0;

 private:
  bool Line(const std::string& s);

  bool inSection_ = false;
  int line_ = 0;
  std::string error_;
};

// The whole file, or nullopt with error "cannot read PATH".
std::optional<std::string> ReadConfigText(const std::string& path, std::string& error);

}  // namespace recorder_sim
