// Feeds arbitrary bytes as an INI file to the readers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/recolta-ini-fuzz-" + std::to_string(getpid()) + ".ini";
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
  std::remove(path.c_str());
  return 0;
}
