/*
 * Creates a directory path by walking from its end towards the drive, collecting missing levels
 * until one exists, and then creating them from the shortest down. Nothing is created before the
 * walk has found a starting point.
 */
#include "storage/directory_path.h"

#include <deque>
#include <string>

#include "platform/files.h"

namespace storage {
namespace {

bool IsDriveRoot(std::string_view text) {
  return text.size() == 2 && text[1] == ':';
}

}  // namespace

int CreateDirectoryPath(std::string_view path) {
  std::deque<std::string> toCreate{std::string(path)};
  std::string_view rest = path;
  bool metExisting = false;
  for (auto slash = rest.rfind('\\'); slash != std::string_view::npos && slash > 0;
       slash = rest.rfind('\\')) {
    rest = rest.substr(0, slash);
    // A drive counts as existing without being looked up. For "D:\a\b\" the walk collects "D:\a\b"
    // and "D:\a", then stops at "D:".
    if (IsDriveRoot(rest) || platform::PathExists(rest)) {
      metExisting = true;
      break;
    }
    toCreate.emplace_front(rest);
  }
  if (!metExisting && (rest.empty() || rest.back() != ':')) return 0;
  // An entry that exists already (the whole path with its trailing
  // backslash) fails harmlessly.
  for (const std::string& level : toCreate) platform::CreateDirectory(level);
  return 1;
}

}  // namespace storage
