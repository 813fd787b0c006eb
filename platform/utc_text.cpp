/*
 * Converts between seconds since 1970 and UTC text. Both writers share one formatter and differ
 * only in the format string. The parser moves a single position through the trimmed text with two
 * small helpers, checks the ranges, then adds everything up in seconds.
 */
#include "platform/utc_text.h"

#include <cstdio>

#include "platform/civil_time.h"
#include "platform/text.h"

namespace platform {
namespace {

// Exactly n digits at text[pos], moving pos past them.
bool Digits(std::string_view text, std::size_t& pos, std::size_t n, int& out) {
  // On failure pos stays where it was, but out may already have been changed.
  if (pos + n > text.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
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

std::string Fields(const char* format, std::int64_t seconds) {
  const SYSTEMTIME t = CivilFromSeconds(seconds);
  // Six values of at most 5 digits, 6 separators and the terminator need 37 bytes.
  char text[48];  // room for any WORD values
  std::snprintf(text, sizeof text, format, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

}  // namespace

std::string UtcDateTimeText(std::int64_t seconds) {
  return Fields("%04u-%02u-%02uT%02u:%02u:%02uZ", seconds);
}

std::string UtcClockText(std::int64_t seconds) {
  return Fields("%04u%02u%02uT%02u%02u%02uZ", seconds);
}

std::optional<std::int64_t> ParseUtcDateTime(std::string_view text) {
  text = Trim(text);
  std::size_t pos = 0;
  int y, mo, d, h, mi, s;
  if (!Digits(text, pos, 4, y) || !Expect(text, pos, '-') || !Digits(text, pos, 2, mo) ||
      !Expect(text, pos, '-') || !Digits(text, pos, 2, d) || !Expect(text, pos, 'T') ||
      !Digits(text, pos, 2, h) || !Expect(text, pos, ':') || !Digits(text, pos, 2, mi) ||
      !Expect(text, pos, ':') || !Digits(text, pos, 2, s)) {
    return std::nullopt;
  }
  // The month is checked before DaysInMonth is called with it.
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || mi > 59 || s > 60)
    return std::nullopt;
  if (h > 24 || (h == 24 && (mi != 0 || s != 0))) return std::nullopt;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t first = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == first) return std::nullopt;
  }
  std::int64_t offset = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '+' ? 1 : -1;
    ++pos;
    int oh, om;
    // The limit is compared in minutes: +14:00 is 840 and passes, +14:01 is 841 and fails.
    if (!Digits(text, pos, 2, oh) || !Expect(text, pos, ':') || !Digits(text, pos, 2, om) ||
        om > 59 || oh * 60 + om > 14 * 60) {
      return std::nullopt;
    }
    offset = sign * (std::int64_t{oh} * 3600 + std::int64_t{om} * 60);
  }
  // Whatever is left after the zone makes the text invalid, as in "Zjunk" or a zone without its
  // colon.
  if (pos != text.size()) return std::nullopt;
  // Hour 24 and second 60 need no special case, as the sum carries them: 01:29:60 gives 3600 +
  // 1740 + 60 = 5400, the same as 01:30:00. The offset is subtracted because local time runs ahead
  // of UTC by it: 03:30 at +02:00 is 01:30 UTC.
  return DaysFromCivil(y, mo, d) * 86400 + std::int64_t{h} * 3600 + std::int64_t{mi} * 60 + s -
         offset;
}

}  // namespace platform
