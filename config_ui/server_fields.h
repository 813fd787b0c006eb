// Conversions between the server dialog's fields and the ServerInfo record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace config_ui {

constexpr int kDeviceTypeItems = 6;

// Device-type list item <-> stored DeviceType. The list order differs from
// the value order. Unknown values show the first item.
std::uint16_t DeviceTypeForItem(int item);
int ItemForDeviceType(std::uint16_t deviceType);

// A port as atoi reads the text (leading blanks, a sign, then digits; 0 when
// there are none), kept to its low 16 bits: "12ab" -> 12, "65537" -> 1.
std::uint16_t ParsePortText(std::string_view text);

// Copies text into a fixed field, cut so the terminating zero fits; the rest
// of the field is zeroed.
void CopyToField(char* field, std::size_t fieldSize, std::string_view text);

// The stored text of a list choice ("DiskFull", "AutoReconInterval") as an
// item index: atoi of the text, 0 when empty or outside 0..itemCount-1.
int ItemForStoredChoice(std::string_view text, int itemCount);

}  // namespace config_ui
