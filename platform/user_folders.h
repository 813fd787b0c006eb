// The folders of the user running a program, for what a program folder
// installed for all users cannot take: "<base>/recolta" with base
// $XDG_CONFIG_HOME, $XDG_STATE_HOME or $XDG_CACHE_HOME when set to an
// absolute path, else ~/.config, ~/.local/state or ~/.cache.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class UserFolderKind { kConfig, kState, kCache };

// Empty when the user has no home folder. Not created here.
std::string UserFolder(UserFolderKind kind);

// Creates folder (a host path) and each missing folder above it, the new
// ones 0700.
bool MakeFolders(const std::string& folder);

// Whether this process may create files in folder (host or Windows form).
bool FolderWritable(std::string_view folder);

}  // namespace platform
