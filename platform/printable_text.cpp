/*
 * Copies text and turns whatever could act on a terminal or break a log line into visible escapes.
 * PrintableText walks the bytes once: in UTF-8 mode SequenceLength decodes the sequence at the
 * current position, and IsControl judges its code point to decide between copying and escaping. In
 * other code pages each byte is judged alone.
 */
#include "platform/printable_text.h"

#include <cstdint>

namespace platform {
namespace {

// Length of the valid UTF-8 sequence at text[i] (overlong forms, surrogates
// and code points past U+10FFFF are not valid), 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t i, std::uint32_t* codePoint) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
  const std::uint8_t lead = byte(0);
  std::size_t length;
  std::uint32_t value;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads C0 and C1 are excluded above, since in two bytes they could only encode values below
    // 0x80.
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the following bytes without a bounds check.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 A8 starts as 2, becomes 0x80, then 0x2028.
    value = (value << 6) | (byte(k) & 0x3F);
  }
  if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  *codePoint = value;
  return length;
}

bool IsControl(std::uint32_t codePoint) {
  return codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F) ||
         codePoint == 0x2028 || codePoint == 0x2029;
}

void AppendEscapes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    // Plain char may be signed; without the cast, the shift could give a negative index into kHex.
    const auto b = static_cast<std::uint8_t>(c);
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
}

}  // namespace

std::string PrintableText(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t codePoint = 0;
    std::size_t length = 1;
    // Outside UTF-8 a high byte is given 0xA0, just past the C1 range, so IsControl lets it
    // through.
    if (utf8)
      length = SequenceLength(text, i, &codePoint);
    else
      codePoint = static_cast<std::uint8_t>(text[i]) < 0x80 ? static_cast<std::uint8_t>(text[i])
                                                            : 0xA0;  // a letter of that page
    if (length == 0) {
      // Only one byte is consumed, so valid text right after a broken sequence is still decoded
      // and kept.
      AppendEscapes(out, text.substr(i, 1));
      ++i;
    } else if (IsControl(codePoint)) {
      AppendEscapes(out, text.substr(i, length));
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace platform
