// A program folder set up with one of the language folders we ship.
#pragma once

#include <string>

namespace program_folder::testing {

// Copies resources/<language>/Backup/ (texts and positions) into the
// program folder (a host path) and selects the language in its SysPara.ini.
// The caller then runs SetUpLanguageResources().
void UseShippedLanguage(const std::string& programFolder, int code);

// The folder name of a code, without its backslash ("German").
std::string LanguageName(int code);

}  // namespace program_folder::testing
