// The language code in SysPara.ini, which both programs read at start-up.
#pragma once

#include <string>

namespace ctl {

// Sets "Language" in section [system] of the file (a host path), keeping
// every other line and the file's line ends; makes the file or the section
// when missing. Written to a temporary file and renamed over the old one.
// False, with the reason in *error, when it cannot be written.
bool WriteLanguageCode(const std::string& hostPath, int code, std::string* error);

}  // namespace ctl
