/*
 * Changes one key of one recorder's section. The arguments are checked first, then the file is
 * loaded, the section found by the recorder's name, the key set in the loaded document and the
 * whole text put in place of the old file. A step that fails returns before the replacement, so
 * the file on disk is touched by the last step alone.
 */
#include "host/host_ini_edit.h"

#include <optional>

#include "persistence/records.h"
#include "platform/file_replacement.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace host {

bool SetPiecesAtOnce(const std::string& windowsPath, const std::string& recorder, int pieces,
                     std::string* error) {
  if (pieces < 1 || pieces > persistence::kMaxPiecesAtOnce) {
    *error = "pieces at once must be 1-" + std::to_string(persistence::kMaxPiecesAtOnce);
    return false;
  }
  const std::string file = platform::MapPath(windowsPath);
  std::string why;
  std::optional<platform::IniDocument> doc = platform::LoadIniFile(windowsPath, &why);
  if (!doc) {
    *error = file + " not read (" + why + ")";
    return false;
  }
  const platform::IniDocument::Section* found = nullptr;
  for (const auto& section : doc->Sections()) {
    if (doc->FindSection(section.name) != &section) continue;  // a repeat counts for nothing
    const std::string* name = doc->FindValue(section.name, "Name");
    // An empty Name counts as none. With [yard] and Name=Back Yard, "Back Yard" matches and "yard"
    // does not.
    if ((name && !name->empty() ? *name : section.name) == recorder) {
      found = &section;
      break;
    }
  }
  if (!found) {
    *error = "no recorder \"" + recorder + "\" in " + file;
    return false;
  }
  // Copied, since found points into the document that Set changes.
  const std::string section = found->name;
  doc->Set(section, "PiecesAtOnce", std::to_string(pieces));
  platform::ReplaceOptions options;
  options.mode = 0600;
  const platform::ReplaceResult result = platform::ReplaceFile(file, doc->Text(), options);
  if (!result.Ok()) {
    *error = result.Describe();
    return false;
  }
  return true;
}

}  // namespace host
