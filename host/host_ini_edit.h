// Changes to Host.ini made for the operator (recolta-ctl): one key of one
// recorder's section, every other line kept as it was.
#pragma once

#include <string>

namespace host {

// Sets PiecesAtOnce (1 to persistence::kMaxPiecesAtOnce) of the recorder
// that ReadHostIni names `recorder` (its Name, else its section). The file
// is replaced whole, synced and readable by its owner only, as it holds
// passwords. False, with *error saying why and the file unchanged, when
// the file cannot be read or written, no section names that recorder or
// the value is out of range. A running host takes it up at its next start.
bool SetPiecesAtOnce(const std::string& windowsPath, const std::string& recorder, int pieces,
                     std::string* error);

}  // namespace host
