#include "storage/directory_name.h"

#include <cstring>

namespace storage {

std::string SafeDirectoryName(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool refused = byte < 0x20 || (c != '\0' && std::strchr("\\/:*?\"<>|", c) != nullptr);
    safe.push_back(refused ? '_' : c);
  }
  // Windows drops trailing dots and blanks; dropping them here keeps "." and
  // ".." from naming the current or parent folder.
  while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.pop_back();
  if (safe.empty()) safe = "_";
  return safe;
}

}  // namespace storage
