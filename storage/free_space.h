// Free space of a backup drive, measured anew on every call.
#pragma once

#include <cstdint>
#include <string_view>

namespace storage {

// A drive has room for backups from 4 GiB free on.
inline constexpr std::uint64_t kRoomBytes = 4294967296ULL;

inline bool HasRoom(std::uint64_t freeBytes) {
  return freeBytes >= kRoomBytes;
}

// Total free bytes of the volume of a drive root such as "D:". 0 on success;
// -1 when the drive type is not removable, fixed or remote, or the query
// fails. A root that is not among the present drives gives 0 with 0 bytes.
int FreeSpace(std::string_view root, std::uint64_t& bytes);

}  // namespace storage
