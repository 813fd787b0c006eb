// Feeds arbitrary bytes as an INI file to the parser and to the readers.
// The file lies in a private folder: a name in the shared temporary
// directory could be pre-created by anyone, as a link to a file of the user's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/fuzz_support.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const platform::IniDocument doc = platform::IniDocument::Parse(content);
  for (const auto& section : doc.Sections()) {
    const platform::IniDocument::Section* first = doc.FindSection(section.name);
    if (first == nullptr) std::abort();
    if (first != &section) continue;  // a repeated name counts for nothing
    for (const auto& entry : section.entries)
      if (doc.FindValue(section.name, entry.key) == nullptr) std::abort();
  }

  static const std::string path = platform::FuzzScratchFolder() + "/input.ini";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  char buffer[16];
  platform::GetPrivateProfileString("System", "Language", "x", buffer, sizeof(buffer), path);
  platform::GetPrivateProfileInt("a", "b", 7, path);
  for (const std::string& section : platform::ReadProfileSectionNames(path)) {
    for (const auto& entry : platform::ReadProfileSection(section, path)) {
      platform::ReadProfileString(section, entry.first, "", path);
    }
  }
  return 0;
}
