/*
 * Measures a drive by finding its root among the present drives, then checking its type before
 * asking for the free bytes.
 */
#include "storage/free_space.h"

#include <string>

#include "platform/drives.h"

namespace storage {

int FreeSpace(std::string_view root, std::uint64_t& bytes) {
  bytes = 0;
  // Present drives are listed with a trailing backslash, so "D:" is compared as "D:\".
  const std::string wanted = std::string(root) + "\\";
  for (const std::string& present : platform::GetLogicalDriveStrings()) {
    if (present != wanted) continue;
    switch (platform::GetDriveType(present)) {
      case platform::DriveType::Removable:
      case platform::DriveType::Fixed:
      case platform::DriveType::Remote:
        break;
      default:
        return -1;
    }
    const auto freeBytes = platform::GetDiskFreeSpace(present);
    if (!freeBytes) return -1;
    bytes = *freeBytes;
    return 0;
  }
  return 0;
}

}  // namespace storage
