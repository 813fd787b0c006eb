/*
 * Turns the language code in the settings file into a resource folder and keeps the resulting
 * paths for the process. SetUpLanguageResources lets SelectLanguageFolder choose, moves on to the
 * Backup subfolder, has SetResourceFiles build the file paths and stores the result that
 * Resources() returns. A later setup overwrites the same object, so references obtained earlier
 * then show the new paths.
 */
#include "program_folder/language_folder.h"

#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"

namespace program_folder {

namespace {

constexpr std::string_view kEnglishFolder = "\\English";

ResourcePaths& ProcessResources() {
  static ResourcePaths paths;
  return paths;
}

}  // namespace

// Names start with a backslash because they are appended directly to the program folder. They are
// constants, so the returned view stays valid. A code without a case gives English.
std::string_view LanguageFolderName(int code) {
  switch (code) {
    case 918:
      return "\\German";
    case 936:
      return kEnglishFolder;
    case 968:
      return "\\French";
    case 972:
      return "\\Spanish";
    case 978:
      return "\\Italian";
    case 988:
      return "\\Portugal";
    case 998:
      return "\\Dutch";
    case 1048:
      return "\\Russian";
    case 1096:
      return "\\Korea";
    case 1097:
      return "\\Japanese";
    case 1512:
      return "\\Turkish";
    case 2051:
      return "\\TChinese";
    case 2052:
      return "\\Chinese";
    default:
      return kEnglishFolder;
  }
}

ResourcePaths SelectLanguageFolder() {
  ResourcePaths paths;
  paths.programFolder = platform::ProgramFolder();
  paths.sysParaPath = platform::SysParaPath();

  const int code =
      platform::GetPrivateProfileInt("system", "Language", kDefaultLanguageCode, paths.sysParaPath);
  paths.languageFolder = paths.programFolder + std::string(LanguageFolderName(code));
  // Any directory entry will do, as on the original system: a plain file
  // named like the folder passes too.
  if (platform::PathExists(paths.languageFolder)) {
    paths.usable = true;
    return paths;
  }

  // With code 918 and no \German, English is used if it exists. If that is missing too, usable
  // stays false and the note says so.
  paths.languageFolder = paths.programFolder + std::string(kEnglishFolder);
  paths.usable = platform::PathExists(paths.languageFolder);
  paths.fallbackNote = std::string("No language resource") +
                       (paths.usable ? ",switch to english version!" : ",cannot run program!");
  platform::OutputDebugString(paths.fallbackNote + "\n");
  return paths;
}

// Joins the names without a separator, so languageFolder must already end in a backslash.
void SetResourceFiles(ResourcePaths& paths, std::string_view textFile,
                      std::string_view positionFile, std::string_view menuFile) {
  paths.textResPath = paths.languageFolder + std::string(textFile);
  paths.controlPosPath = paths.languageFolder + std::string(positionFile);
  paths.menuResPath = paths.languageFolder + std::string(menuFile);
}

bool SetUpLanguageResources() {
  ResourcePaths paths = SelectLanguageFolder();
  if (paths.usable) {
    // Has to precede SetResourceFiles, which would otherwise build paths outside Backup.
    paths.languageFolder += "\\Backup\\";
    platform::CreateDirectory(paths.languageFolder);  // it usually exists already
    SetResourceFiles(paths, "TextRes.ini", "ControlPos.ini", "TextRes.ini");
  }
  // An unusable result is stored as well, so its fallbackNote can still be read through
  // Resources().
  ProcessResources() = std::move(paths);
  return ProcessResources().usable;
}

const ResourcePaths& Resources() {
  return ProcessResources();
}

}  // namespace program_folder
