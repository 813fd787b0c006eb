/*
 * Picks a per-user folder from the environment, creates folder chains and tests for write access.
 * UserFolder only composes a path, so a caller that wants to write there runs MakeFolders on the
 * result first, after checking that it is not empty.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"

namespace platform {

std::string UserFolder(UserFolderKind kind) {
  const char* variable = kind == UserFolderKind::kConfig  ? "XDG_CONFIG_HOME"
                         : kind == UserFolderKind::kState ? "XDG_STATE_HOME"
                                                          : "XDG_CACHE_HOME";
  const char* belowHome = kind == UserFolderKind::kConfig  ? "/.config"
                          : kind == UserFolderKind::kState ? "/.local/state"
                                                           : "/.cache";
  std::string base;
  // An unset, empty or relative value falls through to the home folder.
  if (const char* set = std::getenv(variable); set != nullptr && *set == '/') {
    base = set;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      // The user database is asked only when HOME is unset or empty.
      if (passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
    }
    if (home == nullptr || *home == '\0') return {};
    base = std::string(home) + belowHome;
  }
  return base + "/recolta";
}

bool MakeFolders(const std::string& folder) {
  // The search starts at 1 so that a leading slash does not yield an empty first part: "/a/b"
  // makes "/a", then "/a/b".
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool FolderWritable(std::string_view folder) {
  // Creating an entry in a folder takes search permission as well as write permission.
  return access(MapPath(folder).c_str(), W_OK | X_OK) == 0;
}

}  // namespace platform
