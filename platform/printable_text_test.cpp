/*
 * Compares PrintableText with expected output for ordinary letters, control characters and
 * malformed UTF-8, then runs it over every byte value. Inputs and results are std::string where a
 * NUL may occur, since a C string would end there.
 */
#include "platform/printable_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PrintableTextTest, EscapesWhatATerminalWouldObey) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Gate CAM 1", "Gate CAM 1"},
      {"Caméra Süd 北门", "Caméra Süd 北门"},  // valid UTF-8 stays
      {"", ""},
      {"a\r\n|2024-01-01 00:00:00|ERROR: forged", "a\\x0D\\x0A|2024-01-01 00:00:00|ERROR: forged"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"tab\there\x7f", "tab\\x09here\\x7F"},
      {"c1 \xC2\x9B"
       "31m",
       "c1 \\xC2\\x9B31m"},                               // U+009B, the 8-bit CSI
      {"raw \x9B", "raw \\x9B"},                          // a lone continuation byte
      {"line\xE2\x80\xA8sep", "line\\xE2\\x80\\xA8sep"},  // U+2028
      {"cut \xE5\x8C", "cut \\xE5\\x8C"},                 // truncated sequence
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"too big \xF4\x90\x80\x80", "too big \\xF4\\x90\\x80\\x80"},
      {"emoji \xF0\x9F\x93\xB9", "emoji \xF0\x9F\x93\xB9"},
  };
  // The second argument is left to its default, so the expected values assume that the system code
  // page is UTF-8.
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.out;
}

TEST(PrintableTextTest, OtherCodePagesKeepTheirLetters) {
  // GBK "北门" and a Latin-1 "é": bytes that are no UTF-8 but letters there.
  EXPECT_EQ(PrintableText("\xB1\xB1\xC3\xC5 caf\xE9", false), "\xB1\xB1\xC3\xC5 caf\xE9");
  EXPECT_EQ(PrintableText("a\r\nb\x1b[2J\x7f", false), "a\\x0D\\x0Ab\\x1B[2J\\x7F");
  // The bytes kept above as GBK are escaped here: B1 is a continuation byte and cannot start a
  // UTF-8 sequence, so each one fails separately.
  EXPECT_EQ(PrintableText("\xB1\xB1", true), "\\xB1\\xB1");
}

TEST(PrintableTextTest, OutputHasNoControlBytesForAnyInput) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (std::size_t start = 0; start < all.size(); ++start) {
    // A window of seven bytes slides over all values and shrinks to one byte at the end, which
    // also covers text that stops early.
    const std::string out = PrintableText(std::string_view(all).substr(start, 7));
    for (char c : out) {
      const auto b = static_cast<unsigned char>(c);
      // Bytes from 0x80 up are not rejected, as they may belong to a valid letter.
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << start;
    }
  }
}

}  // namespace
}  // namespace platform
