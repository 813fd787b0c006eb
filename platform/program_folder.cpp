#include "platform/program_folder.h"

#include <unistd.h>

#include <string>

#include "platform/sync.h"

namespace platform {
namespace {

// Never destroyed: threads still running while the process exits map paths
// through the program folder.
struct FolderState {
  Mutex mutex;
  std::string override GUARDED_BY(mutex);
};

FolderState& State() {
  static auto* state = new FolderState;
  return *state;
}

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
  FolderState& state = State();
  LockGuard lock(state.mutex);
  if (!state.override.empty()) return state.override;
  static const auto* folder = new std::string(ExecutableFolder());
  return *folder;
}

void SetProgramFolderForTests(const std::string& folder) {
  FolderState& state = State();
  LockGuard lock(state.mutex);
  state.override = folder;
  while (state.override.size() > 1 && state.override.back() == '/') state.override.pop_back();
}

}  // namespace platform
