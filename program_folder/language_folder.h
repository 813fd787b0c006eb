// The language resource folder and the process-wide resource paths.
//
// Both programs call SetUpLanguageResources() once at start-up (and stop when
// it fails): it selects the language folder, appends "\Backup\" and creates
// that folder, then names TextRes.ini, ControlPos.ini and the menu file in
// it. Afterwards every window reads the paths through Resources().
//
// The paths are Windows-form: the program folder comes from the platform
// layer and the rest is appended with backslashes, which path mapping turns
// into host paths.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace program_folder {

constexpr int kDefaultLanguageCode = 936;
// Every code of the language table, in its order.
inline constexpr std::array<int, 13> kLanguageCodes = {918,  936,  968,  972,  978,  988, 998,
                                                       1048, 1096, 1097, 1512, 2051, 2052};

struct ResourcePaths {
  std::string programFolder;
  std::string sysParaPath;     // programFolder + "\SysPara.ini"
  std::string languageFolder;  // programFolder + "\English"..., once set up + "\Backup\"
  std::string textResPath;
  std::string controlPosPath;
  std::string menuResPath;
  // "No language resource,switch to english version!" or "No language
  // resource,cannot run program!" when the chosen folder was missing.
  std::string fallbackNote;
  // False when neither the selected language's folder nor "\English"
  // exists: the program must not start.
  bool usable = false;
};

// Folder name of a language code, with its leading backslash ("\English"
// for a code not in the table).
std::string_view LanguageFolderName(int code);

// The program folder, SysPara.ini and the language folder it selects.
ResourcePaths SelectLanguageFolder();

// textResPath, controlPosPath and menuResPath = languageFolder + each name.
// Does not check that the files exist.
void SetResourceFiles(ResourcePaths& paths, std::string_view textFile,
                      std::string_view positionFile, std::string_view menuFile);

// The whole start-up sequence above; its outcome becomes Resources(). False
// (and no "\Backup\" folder made) when no language folder is usable.
bool SetUpLanguageResources();

// The paths of the last SetUpLanguageResources; written during start-up only.
const ResourcePaths& Resources();

}  // namespace program_folder
