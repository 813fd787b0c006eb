#include "platform/program_folder.h"

#include <unistd.h>

#include <mutex>
#include <string>

namespace platform {
namespace {

std::mutex g_mutex;
std::string g_override;

std::string ExecutableFolder() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<std::size_t>(n));
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string ProgramFolder() {
  std::lock_guard lock(g_mutex);
  if (!g_override.empty()) return g_override;
  static const std::string folder = ExecutableFolder();
  return folder;
}

void SetProgramFolderForTests(const std::string& folder) {
  std::lock_guard lock(g_mutex);
  g_override = folder;
  while (g_override.size() > 1 && g_override.back() == '/') g_override.pop_back();
}

}  // namespace platform
