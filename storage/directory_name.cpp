#include "storage/directory_name.h"

#include <cstring>
#include <map>

namespace storage {
namespace {

bool Refused(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || (c != '\0' && std::strchr("\\/:*?\"<>|%", c) != nullptr);
}

void AppendEscaped(std::string& text, char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  text += '%';
  text += kHex[byte >> 4];
  text += kHex[byte & 0x0F];
}

std::string FoldedCase(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

std::vector<std::string> ChannelFolderNames(const std::vector<std::string>& names) {
  std::vector<std::string> folders = names;
  for (;;) {
    std::map<std::string, int> uses;
    for (const std::string& folder : folders) ++uses[FoldedCase(folder)];
    bool shared = false;
    for (std::size_t channel = 0; channel < folders.size(); ++channel) {
      if (uses[FoldedCase(folders[channel])] < 2) continue;
      folders[channel] += " (" + std::to_string(channel + 1) + ")";
      shared = true;
    }
    if (!shared) return folders;
  }
}

std::string SafeDirectoryName(std::string_view name) {
  // "%" alone cannot come from a name that is not empty: every '%' of
  // another result starts three characters.
  if (name.empty()) return "%";
  // Windows drops trailing dots and blanks; escaping them keeps "." and ".."
  // from naming the current or parent folder and "a." apart from "a".
  std::size_t kept = name.size();
  while (kept > 0 && (name[kept - 1] == '.' || name[kept - 1] == ' ')) --kept;
  std::string safe;
  safe.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i >= kept || Refused(c)) {
      AppendEscaped(safe, c);
    } else {
      safe.push_back(c);
    }
  }
  return safe;
}

}  // namespace storage
