#include "platform/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace platform {
namespace {

// Below a folder that cannot be created, so an unmapped drive stays absent.
constexpr const char* kAbsentDriveRoot = "/proc/.recolta-absent-drive/";

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name without regard to ASCII case;
// empty when there is none.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// folder/part, without a second separator.
std::string Joined(const std::string& folder, const std::string& part) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += part;
  return path;
}

// Rebuilds path component by component, replacing a missing component by
// the entry that matches it without regard to case. Stops at the first
// component that has no match: the rest may be about to be created.
std::string ResolveCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  const bool absolute = path[0] == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  std::string result = absolute ? "/" : "";
  bool resolving = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    if (part.empty()) continue;
    std::string candidate = Joined(result, part);
    if (resolving && part != "." && part != ".." && !Exists(candidate)) {
      std::string folder = result.empty() ? "." : result;
      std::string match = FindEntryIgnoringCase(folder, part);
      if (match.empty()) {
        resolving = false;
      } else {
        candidate = Joined(result, match);
      }
    }
    result = candidate;
  }
  if (path.back() == '/' && (result.empty() || result.back() != '/')) result += '/';
  return result;
}

std::string DriveDirectory(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const DriveMapEntry& entry : ReadDriveMap()) {
    if (entry.letter == letter) return entry.directory;
  }
  return std::string(kAbsentDriveRoot) + letter;
}

// rest is the part of a drive path after "X:", with '/' separators.
bool InBackupTree(const std::string& rest) {
  const std::string_view tree = kBackupTreeFolder;
  std::size_t start = 0;
  while (start < rest.size() && rest[start] == '/') ++start;
  if (rest.compare(start, tree.size(), tree) != 0) return false;
  const std::size_t end = start + tree.size();
  return end == rest.size() || rest[end] == '/';
}

}  // namespace

std::string MapPath(std::string_view windowsPath) {
  std::string path(windowsPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    std::string rest = path.substr(2);
    std::string root = DriveDirectory(path[0]);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (rest.empty()) {
      path = root;
    } else if (rest[0] == '/') {
      path = root == "/" ? rest : root + rest;
    } else {
      path = root + "/" + rest;
    }
    if (InBackupTree(rest)) return path;
  }
  return ResolveCase(path);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  while (folder.size() > 1 && separator(folder.back()) && separator(folder[folder.size() - 2])) {
    folder.remove_suffix(1);
  }
  while (!name.empty() && separator(name.front())) name.remove_prefix(1);
  std::string joined(folder);
  if (!joined.empty() && !separator(joined.back())) joined += '\\';
  joined += name;
  return joined;
}

}  // namespace platform
