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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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

std::optional<std::string> NameOfSafeDirectory(std::string_view folder) {
  if (folder == "%") return std::string();
  std::string name;
  name.reserve(folder.size());
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] != '%') {
      name.push_back(folder[i]);
      continue;
    }
    const int high = i + 2 < folder.size() ? HexDigit(folder[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(folder[i + 2]) : -1;
    if (low < 0) return std::nullopt;
    name.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Escapes it would not have made ("%41", a lower-case digit) name no folder of it.
  if (SafeDirectoryName(name) != folder) return std::nullopt;
  return name;
}

}  // namespace storage
