// Readers of the text, position and colour resources (TextRes.ini,
// ControlPos.ini). Plain C++: the windows apply the results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace program_folder {

// The platform colour value r + 256*g + 65536*b.
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>(r & 0xFF) | (static_cast<COLORREF>(g & 0xFF) << 8) |
         (static_cast<COLORREF>(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) {
  return static_cast<int>(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
  return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
  return static_cast<int>((c >> 16) & 0xFF);
}

// What every caller uses in place of a rejected colour.
constexpr COLORREF kRejectedColorReplacement = RGB(100, 100, 100);

// Buffer sizes of the readers, terminating NUL included.
constexpr std::size_t kNumberListBufferSize = 260;
constexpr std::size_t kTextBufferSize = 100;

struct RECT {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  bool operator==(const RECT&) const = default;
};

// The leading decimal integer of text: leading blanks and one sign allowed,
// conversion stops at the first other character, no digits give 0; values
// past the int range saturate.
int LeadingInteger(std::string_view text);

// N comma-separated numbers. Each is the leading integer of the remaining
// text; the remainder then becomes the text after its first comma, or empty
// when there is none (so all later numbers are 0).
template <std::size_t N>
std::array<int, N> ParseNumberList(std::string_view text) {
  std::array<int, N> numbers{};
  for (std::size_t i = 0; i < N; ++i) {
    numbers[i] = LeadingInteger(text);
    const std::size_t comma = text.find(',');
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return numbers;
}

// "x,y,w,h" as left x, top y, right x + w, bottom y + h; a missing key gives
// the empty rectangle (0, 0, 0, 0).
RECT ReadIniRect(std::string_view section, std::string_view key, std::string_view file);

struct IniColor {
  bool accepted;   // every component within 0 ... 255
  COLORREF color;  // 0 when rejected
};

// "r,g,b". A missing key parses as 0,0,0 and is accepted as black.
IniColor ReadIniColor(std::string_view section, std::string_view key, std::string_view file);

// ReadIniColor with a rejected colour replaced by RGB(100, 100, 100), as
// every window does.
COLORREF ReadIniColorOrGrey(std::string_view section, std::string_view key, std::string_view file);

// The four colours a window reads from its section of ControlPos.ini.
struct WindowColors {
  COLORREF background;        // "BackgroundColor"
  COLORREF buttonFace;        // "ButtonBKColor"
  COLORREF buttonGrid;        // "ButtonGridColor" (read, applied by no control)
  COLORREF buttonOuterFrame;  // "ButtonOuterFrameColor" (read, applied by no control)
};
WindowColors ReadWindowColors(std::string_view section, std::string_view file);

// The text lookup of every window: the key's value cut to a 100-character
// buffer (99 characters), defaultText when the key is missing. Text of the
// system code page, as stored.
std::string ReadIniText(std::string_view section, std::string_view key, std::string_view file,
                        std::string_view defaultText = {});

}  // namespace program_folder
