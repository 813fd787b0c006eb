// Where Revue keeps files of its own (its trace, the offsite cache): in the
// program folder, as always, when this user may write there; else, for a
// program installed for all users, in the user's own folder of that kind.
#pragma once

#include <string>
#include <string_view>

#include "platform/user_folders.h"

namespace player {

// The path of name: "<program folder>\name", or "<user folder>/name" with
// the user folder created. The program folder also when the user has none.
std::string OwnFilePath(std::string_view name, platform::UserFolderKind kind);

}  // namespace player
