/*
 * Converts between the server dialog's texts and list positions and the values kept in the record.
 * Port and choice texts share one number reader that wraps instead of overflowing, and each caller
 * narrows the result its own way. Device types go through a single table in both directions, so a
 * change of order needs only one edit.
 */
#include "config_ui/server_fields.h"

#include <cstring>

namespace config_ui {

namespace {

// Item i of the list stores kItemTypes[i].
constexpr std::uint16_t kItemTypes[kDeviceTypeItems] = {0, 1, 4, 2, 3, 5};

// atoi without its undefined overflow: digits accumulate modulo 2^32.
std::uint32_t LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  }
  // Unsigned negation wraps too: "-1" gives 4294967295, which is port 65535, or -1 as a signed
  // choice and so item 0.
  return negative ? 0u - value : value;
}

}  // namespace

std::uint16_t DeviceTypeForItem(int item) {
  if (item < 0 || item >= kDeviceTypeItems) return kItemTypes[0];
  return kItemTypes[item];
}

int ItemForDeviceType(std::uint16_t deviceType) {
  for (int i = 0; i < kDeviceTypeItems; ++i) {
    if (kItemTypes[i] == deviceType) return i;
  }
  return 0;
}

std::uint16_t ParsePortText(std::string_view text) {
  return static_cast<std::uint16_t>(LeadingNumber(text) & 0xFFFFu);
}

void CopyToField(char* field, std::size_t fieldSize, std::string_view text) {
  // Without this exit, fieldSize - 1 below would wrap to a huge count.
  if (fieldSize == 0) return;
  std::memset(field, 0, fieldSize);
  std::memcpy(field, text.data(), text.size() < fieldSize ? text.size() : fieldSize - 1);
}

int ItemForStoredChoice(std::string_view text, int itemCount) {
  if (text.empty()) return 0;
  auto value = static_cast<std::int32_t>(LeadingNumber(text));
  return value >= 0 && value < itemCount ? value : 0;
}

}  // namespace config_ui
