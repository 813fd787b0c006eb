// Text drawn into a picture's luma plane with a built-in 5 x 7 font, so a
// person watching a simulated recording can read what it is.
#pragma once

#include <cstdint>
#include <string_view>

namespace recorder_sim {

struct LumaPlane {
  std::uint8_t* data = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
};

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Draws text at (x, y), each font pixel a scale x scale square of value
// luma, one font pixel between characters. Letters are drawn as capitals;
// characters without a glyph are left blank. Clipped at the plane's edges.
void DrawText(const LumaPlane& plane, int x, int y, int scale, std::uint8_t luma,
              std::string_view text);

// Width in pixels that DrawText uses for text.
int TextWidth(std::string_view text, int scale);

}  // namespace recorder_sim
