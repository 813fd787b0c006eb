#include "simulators/onvif_sim/utc_time.h"

#include <cctype>
#include <chrono>

#include "devices/protocol/civil_time.h"

namespace onvif_sim {

namespace {

// Reads exactly n digits at text[pos].
bool Digits(std::string_view text, std::size_t& pos, std::size_t n, int& out) {
  if (pos + n > text.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = out * 10 + (c - '0');
  }
  pos += n;
  return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

int DaysInMonth(int year, int month) {
  const auto next = month == 12 ? protocol::DaysFromCivil(year + 1, 1, 1)
                                : protocol::DaysFromCivil(year, month + 1, 1);
  return static_cast<int>(next - protocol::DaysFromCivil(year, month, 1));
}

}  // namespace

std::string FormatDateTime(std::int64_t seconds) {
  return protocol::UtcDateTimeText(seconds);
}

std::string FormatClockTime(std::int64_t seconds) {
  return protocol::UtcClockText(seconds);
}

std::optional<std::int64_t> ParseDateTime(std::string_view text) {
  std::size_t pos = 0;
  int y, mo, d, h, mi, s;
  if (!Digits(text, pos, 4, y) || !Expect(text, pos, '-') || !Digits(text, pos, 2, mo) ||
      !Expect(text, pos, '-') || !Digits(text, pos, 2, d) || !Expect(text, pos, 'T') ||
      !Digits(text, pos, 2, h) || !Expect(text, pos, ':') || !Digits(text, pos, 2, mi) ||
      !Expect(text, pos, ':') || !Digits(text, pos, 2, s)) {
    return std::nullopt;
  }
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 ||
      s > 60) {
    return std::nullopt;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t first = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos == first) return std::nullopt;
  }
  std::int64_t offset = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '+' ? 1 : -1;
    ++pos;
    int oh, om;
    if (!Digits(text, pos, 2, oh) || !Expect(text, pos, ':') || !Digits(text, pos, 2, om) ||
        oh > 14 || om > 59) {
      return std::nullopt;
    }
    offset = sign * (std::int64_t{oh} * 3600 + std::int64_t{om} * 60);
  }
  if (pos != text.size()) return std::nullopt;
  return protocol::DaysFromCivil(y, mo, d) * 86400 + std::int64_t{h} * 3600 +
         std::int64_t{mi} * 60 + s - offset;
}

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
      if (n > 100000000) return std::nullopt;
      ++pos;
    }
    if (pos == first) return std::nullopt;
    if (pos < text.size() && text[pos] == '.' && inTime) {
      ++pos;
      while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
      if (pos >= text.size() || text[pos] != 'S') return std::nullopt;
    }
    if (pos >= text.size()) return std::nullopt;
    const char unit = text[pos++];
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
  if (!any) return std::nullopt;
  return total;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace onvif_sim
