// The language resource folder and the process-wide resource paths.
//
// Both programs call, at start-up and in this order: SelectLanguageFolder()
// (stop when it fails), then append "\Backup\" to LanguageFolder and create
// that folder, then SetResourceFiles("TextRes.ini", "ControlPos.ini",
// "TextRes.ini"). SetUpLanguageResources() runs the three steps.
//
// The paths are Windows-form: ProgramFolder comes from the platform layer
// and the rest is appended with backslashes, which path mapping turns into
// host paths. They are written during start-up only and read afterwards.
#pragma once

#include <string>
#include <string_view>

namespace ui_common {

extern std::string ProgramFolder;
extern std::string SysParaPath;     // ProgramFolder + "\SysPara.ini"
extern std::string LanguageFolder;  // ProgramFolder + "\English"..., later + "\Backup\"
extern std::string TextResPath;
extern std::string ControlPosPath;
extern std::string MenuResPath;

constexpr int kDefaultLanguageCode = 936;

// Folder name of a language code, with its leading backslash ("\English"
// for a code not in the table).
std::string_view LanguageFolderName(int code);

// Sets ProgramFolder, SysParaPath and LanguageFolder. False when neither the
// selected language's folder nor "\English" exists: the program must not
// start.
bool SelectLanguageFolder();

// TextResPath, ControlPosPath and MenuResPath = LanguageFolder + each name.
// Does not check that the files exist.
void SetResourceFiles(std::string_view textFile, std::string_view positionFile,
                      std::string_view menuFile);

// The whole start-up sequence above. False (and no "\Backup\" folder made)
// when SelectLanguageFolder fails.
bool SetUpLanguageResources();

// The outcome note of the last SelectLanguageFolder that fell back ("No
// language resource,switch to english version!" or "No language
// resource,cannot run program!"); empty when the chosen folder existed.
const std::string& LanguageFallbackNote();

}  // namespace ui_common
