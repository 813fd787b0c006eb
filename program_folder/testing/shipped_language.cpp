/*
 * Prepares a program folder for a test by copying the two resource files of one shipped language
 * into it and then writing the settings file that selects that language's code.
 */
#include "program_folder/testing/shipped_language.h"

#include <filesystem>
#include <fstream>

#include "program_folder/language_folder.h"

namespace program_folder::testing {

namespace fs = std::filesystem;

std::string LanguageName(int code) {
  return std::string(LanguageFolderName(code).substr(1));
}

void UseShippedLanguage(const std::string& programFolder, int code) {
  const std::string name = LanguageName(code);
  const fs::path target = fs::path(programFolder) / name / "Backup";
  fs::create_directories(target);
  for (const char* file : {"TextRes.ini", "ControlPos.ini"}) {
    fs::copy_file(fs::path(RECOLTA_SOURCE_DIR) / "resources" / name / "Backup" / file,
                  target / file, fs::copy_options::overwrite_existing);
  }
  // Binary mode keeps each \r\n as written; a text stream on Windows would expand the \n a second
  // time.
  std::ofstream(fs::path(programFolder) / "SysPara.ini", std::ios::binary)
      << "[system]\r\nLanguage=" << code << "\r\n";
}

}  // namespace program_folder::testing
