// The shipped language folders: each holds every text of the English one,
// and every text survives the windows' 100-character text buffer whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ini_file.h"
#include "program_folder/ini_resources.h"
#include "program_folder/language_folder.h"

namespace program_folder {
namespace {

namespace fs = std::filesystem;

std::string ShippedTexts(int code) {
  // The table's folder names start with a backslash.
  const std::string folder(LanguageFolderName(code).substr(1));
  return (fs::path(RECOLTA_SOURCE_DIR) / "resources" / folder / "Backup" / "TextRes.ini").string();
}

bool IsWholeUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

TEST(LanguageFiles, EveryLanguageHasEveryEnglishTextWholeInTheTextBuffer) {
  const std::string english = ShippedTexts(kDefaultLanguageCode);
  const auto sections = platform::ReadProfileSectionNames(english);
  ASSERT_FALSE(sections.empty()) << english;
  for (int code : kLanguageCodes) {
    const std::string file = ShippedTexts(code);
    ASSERT_TRUE(fs::exists(file)) << file;
    for (const std::string& section : sections) {
      for (const auto& [key, englishText] : platform::ReadProfileSection(section, english)) {
        const std::string text = platform::ReadProfileString(section, key, "", file);
        EXPECT_FALSE(text.empty()) << file << " [" << section << "] " << key;
        // What a window shows: the text lookup's buffer keeps 99 bytes.
        const std::string shown = ReadIniText(section, key, file);
        EXPECT_EQ(shown, text) << file << " [" << section << "] " << key << " is cut";
        EXPECT_TRUE(IsWholeUtf8(shown)) << file << " [" << section << "] " << key;
      }
    }
  }
}

}  // namespace
}  // namespace program_folder
