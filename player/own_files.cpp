/*
 * Tests the program folder on each call and turns to the user's folder only when that is not
 * writable, so none is created while it is.
 */
#include "player/own_files.h"

#include "program_folder/language_folder.h"

namespace player {

std::string OwnFilePath(std::string_view name, platform::UserFolderKind kind) {
  const std::string& program = program_folder::Resources().programFolder;
  std::string beside = program + "\\" + std::string(name);
  if (platform::FolderWritable(program)) return beside;
  const std::string user = platform::UserFolder(kind);
  if (user.empty() || !platform::MakeFolders(user)) return beside;
  return user + "/" + std::string(name);
}

}  // namespace player
