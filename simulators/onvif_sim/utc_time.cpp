/*
 * Turns duration texts into whole seconds in one pass from left to right, and reads the host's
 * clock.
 */
#include "simulators/onvif_sim/utc_time.h"

#include <cctype>
#include <chrono>

namespace onvif_sim {

namespace {

// Moves pos on only when the character matches.
bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

// Each number is scaled by its unit and added up: "P1DT2H" gives 86400 + 7200 = 93600.
std::optional<std::int64_t> ParseDuration(std::string_view text) {
  std::size_t pos = 0;
  if (!Expect(text, pos, 'P')) return std::nullopt;
  bool inTime = false;
  bool any = false;
  std::int64_t total = 0;
  while (pos < text.size()) {
    if (text[pos] == 'T') {
      if (inTime) return std::nullopt;
      inTime = true;
      ++pos;
      continue;
    }
    std::int64_t n = 0;
    const std::size_t first = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      n = n * 10 + (text[pos] - '0');
      // Checked after each digit, so a long run of digits cannot overflow n.
      if (n > 100000000) return std::nullopt;
      ++pos;
    }
    if (pos == first) return std::nullopt;
    if (pos < text.size() && text[pos] == '.' && inTime) {
      // The fraction is skipped and must be followed by S: "PT0.5S" gives 0, "PT1.5H" is refused.
      ++pos;
      while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
      if (pos >= text.size() || text[pos] != 'S') return std::nullopt;
    }
    if (pos >= text.size()) return std::nullopt;
    const char unit = text[pos++];
    // The unit depends on the side of the T: "PT1M" is 60 seconds, while "P1M", a month, is
    // refused.
    if (!inTime && unit == 'D') {
      total += n * 86400;
    } else if (inTime && unit == 'H') {
      total += n * 3600;
    } else if (inTime && unit == 'M') {
      total += n * 60;
    } else if (inTime && unit == 'S') {
      total += n;
    } else {
      return std::nullopt;
    }
    any = true;
  }
  // "P" and "PT" carry no value and are refused.
  if (!any) return std::nullopt;
  return total;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace onvif_sim
