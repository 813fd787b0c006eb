// Feeds arbitrary bytes as an INI file to the parser, the writer and the
// readers.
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
  // The text comes back byte for byte, and a key set reads back, leaving
  // the other sections' values alone.
  if (doc.Text() != content) std::abort();
  platform::IniDocument changed = doc;
  if (!changed.Set("System", "Language", "918")) std::abort();
  const std::string* set = changed.FindValue("system", "language");
  if (set == nullptr || *set != "918") std::abort();
  for (const auto& section : doc.Sections()) {
    if (doc.FindSection(section.name) != &section) continue;
    for (const auto& entry : section.entries) {
      const std::string* after = changed.FindValue(section.name, entry.key);
      const bool isSet = platform::IniDocument::Parse("[System]\nLanguage=\n")
                             .FindValue(section.name, entry.key) != nullptr;
      if (!isSet && (after == nullptr || *after != entry.value)) std::abort();
    }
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
