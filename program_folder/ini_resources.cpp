/*
 * Turns INI values into rectangles, colours and text. The readers fetch the raw value through
 * ReadBuffered; rectangles and colours then pass through ParseNumberList and LeadingInteger, where
 * malformed or missing numbers become 0 instead of errors. Only the colour range check can reject
 * a value.
 */
#include "program_folder/ini_resources.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/ini_file.h"

namespace program_folder {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// size includes the terminating NUL, so size 100 returns at most 99 characters; the count n leaves
// the rest of the buffer out.
std::string ReadBuffered(std::string_view section, std::string_view key, std::string_view file,
                         std::string_view defaultText, std::size_t size) {
  std::vector<char> buffer(size, '\0');
  const std::size_t n =
      platform::GetPrivateProfileString(section, key, defaultText, buffer.data(), size, file);
  return std::string(buffer.data(), n);
}

std::int32_t Saturate(std::int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

// "\t-15,3" skips the tab, takes the sign and stops at the comma: -15. In "- 3" the blank after
// the sign ends the number at once, giving 0.
int LeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Kept just past the int range, so long digit runs cannot overflow.
  constexpr std::int64_t kLimit = std::int64_t{INT_MAX} + 1;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // The cap is 2147483648, so value * 10 always fits in 64 bits. Negated, the cap is exactly
    // INT_MIN; unnegated, Saturate lowers it to INT_MAX.
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  return static_cast<int>(Saturate(negative ? -value : value));
}

RECT ReadIniRect(std::string_view section, std::string_view key, std::string_view file) {
  const auto [x, y, w, h] =
      ParseNumberList<4>(ReadBuffered(section, key, file, "", kNumberListBufferSize));
  RECT rect;
  rect.left = x;
  rect.top = y;
  // Added in 64 bits so that a large position plus size saturates instead of overflowing.
  rect.right = Saturate(std::int64_t{x} + w);
  rect.bottom = Saturate(std::int64_t{y} + h);
  return rect;
}

IniColor ReadIniColor(std::string_view section, std::string_view key, std::string_view file) {
  const auto rgb = ParseNumberList<3>(ReadBuffered(section, key, file, "", kNumberListBufferSize));
  for (int component : rgb) {
    // Checked before RGB, which keeps only the low 8 bits and would turn 256 into 0 unnoticed.
    if (component < 0 || component > 255) return {false, 0};
  }
  return {true, RGB(rgb[0], rgb[1], rgb[2])};
}

COLORREF ReadIniColorOrGrey(std::string_view section, std::string_view key, std::string_view file) {
  const IniColor color = ReadIniColor(section, key, file);
  return color.accepted ? color.color : kRejectedColorReplacement;
}

WindowColors ReadWindowColors(std::string_view section, std::string_view file) {
  // The values are matched to the members of WindowColors by position, so both orders must change
  // together.
  return {ReadIniColorOrGrey(section, "BackgroundColor", file),
          ReadIniColorOrGrey(section, "ButtonBKColor", file),
          ReadIniColorOrGrey(section, "ButtonGridColor", file),
          ReadIniColorOrGrey(section, "ButtonOuterFrameColor", file)};
}

std::string ReadIniText(std::string_view section, std::string_view key, std::string_view file,
                        std::string_view defaultText) {
  return ReadBuffered(section, key, file, defaultText, kTextBufferSize);
}

}  // namespace program_folder
