/*
 * Turns the language code in SysPara.ini into a resource folder and publishes the paths built from
 * it in process-wide strings. The code goes through a name table, then the folder is looked up on
 * disk, with English as the fallback. File paths are copies made from LanguageFolder at the time
 * of the call, so a later change to the folder does not reach them. No lock guards the strings.
 */
#include "ui_common/language_folder.h"

#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"

namespace ui_common {

std::string ProgramFolder;
std::string SysParaPath;
std::string LanguageFolder;
std::string TextResPath;
std::string ControlPosPath;
std::string MenuResPath;

namespace {

constexpr std::string_view kEnglishFolder = "\\English";

// Built on first use, so it does not depend on the order in which static objects are initialised.
std::string& FallbackNote() {
  static std::string note;
  return note;
}

}  // namespace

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

bool SelectLanguageFolder() {
  // Cleared first, so a note from an earlier call does not outlive a later success.
  FallbackNote().clear();
  ProgramFolder = platform::ProgramFolder();
  SysParaPath = ProgramFolder + "\\SysPara.ini";

  const int code =
      platform::GetPrivateProfileInt("system", "Language", kDefaultLanguageCode, SysParaPath);
  LanguageFolder = ProgramFolder + std::string(LanguageFolderName(code));
  // Any directory entry will do, as on the original system: a plain file
  // named like the folder passes too.
  if (platform::PathExists(LanguageFolder)) return true;

  // Replaced before the check, so after a failure LanguageFolder still names the English folder.
  LanguageFolder = ProgramFolder + std::string(kEnglishFolder);
  const bool englishExists = platform::PathExists(LanguageFolder);
  FallbackNote() = std::string("No language resource") +
                   (englishExists ? ",switch to english version!" : ",cannot run program!");
  platform::OutputDebugString(FallbackNote() + "\n");
  return englishExists;
}

void SetResourceFiles(std::string_view textFile, std::string_view positionFile,
                      std::string_view menuFile) {
  // Plain concatenation: LanguageFolder must already end in a backslash.
  TextResPath = LanguageFolder + std::string(textFile);
  ControlPosPath = LanguageFolder + std::string(positionFile);
  MenuResPath = LanguageFolder + std::string(menuFile);
}

bool SetUpLanguageResources() {
  if (!SelectLanguageFolder()) return false;
  // SelectLanguageFolder has just rebuilt the path, so repeated calls do not stack "\Backup\"
  // twice.
  LanguageFolder += "\\Backup\\";
  platform::CreateDirectory(LanguageFolder);  // it usually exists already
  SetResourceFiles("TextRes.ini", "ControlPos.ini", "TextRes.ini");
  return true;
}

const std::string& LanguageFallbackNote() {
  return FallbackNote();
}

}  // namespace ui_common
