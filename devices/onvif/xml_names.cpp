#include "devices/onvif/xml_names.h"

namespace onvif {

std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // text is longer than maxBytes here, so text[end] is in range. For bytes 61 C3 A9 and maxBytes
  // 2, end moves from A9 to C3 and the result is the single byte 61.
  std::size_t end = maxBytes;
  // Back over continuation bytes (10xxxxxx) to the start of their character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace onvif
