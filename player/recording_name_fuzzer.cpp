// File names and first bytes come from whatever lies on the backup disks:
// the name split and the mark search must take any input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/archive_search.h"
#include "player/format_mark.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const player::PlayerKind kind = player::DetectFormatMark(data, size);
  if (static_cast<int>(kind) > 4) __builtin_trap();
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const player::RecordNameParts parts = player::SplitRecordName(name);
  if (parts.start.size() + parts.end.size() + parts.type.size() > size) __builtin_trap();
  if (name.find(parts.start) != 0) __builtin_trap();
  return 0;
}
