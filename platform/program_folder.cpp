/*
 * Resolves the folder that holds the program's files and builds the path of each file from it. A
 * test override wins over a data folder, which wins over the executable's directory; the library
 * lookup skips the data folder. The two settings share one mutex and are read afresh on each call,
 * so a path fetched before a setter runs still names the old folder.
 */
#include "platform/program_folder.h"

#include <unistd.h>

#include <string>

#include "platform/paths.h"
#include "platform/sync.h"

namespace platform {
namespace {

// Never destroyed: threads still running while the process exits map paths
// through the program folder.
struct FolderState {
  Mutex mutex;
  std::string override GUARDED_BY(mutex);
  std::string dataFolder GUARDED_BY(mutex);
};

// Built on first use, so static initialisers elsewhere can already call in.
FolderState& State() {
  static auto* state = new FolderState;
  return *state;
}

std::string ExecutableFolder() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating null, so the returned length bounds the string.
  std::string path(buffer, static_cast<std::size_t>(n));
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/opt/app/prog" gives "/opt/app"; for "/prog" the slash is at 0 and substr would give an empty
  // string.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

const std::string& InstalledFolder() {
  static const auto* folder = new std::string(ExecutableFolder());
  return *folder;
}

// "/data//" becomes "/data", a lone "/" stays, and an empty string stays empty, which the getters
// read as not set.
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string ProgramFolder() {
  FolderState& state = State();
  LockGuard lock(state.mutex);
  // The copy is made under the lock, so a later setter cannot change it.
  if (!state.override.empty()) return state.override;
  if (!state.dataFolder.empty()) return state.dataFolder;
  return InstalledFolder();
}

std::string LibraryFolder() {
  FolderState& state = State();
  LockGuard lock(state.mutex);
  if (!state.override.empty()) return state.override;
  return InstalledFolder();
}

void SetProgramFolderForTests(const std::string& folder) {
  FolderState& state = State();
  LockGuard lock(state.mutex);
  state.override = WithoutTrailingSlash(folder);
}

void SetDataFolder(const std::string& folder) {
  FolderState& state = State();
  LockGuard lock(state.mutex);
  state.dataFolder = WithoutTrailingSlash(folder);
}

std::string SysParaPath() {
  // JoinPath adds a backslash, as in "/opt/app\SysPara.ini", so the result needs MapPath before a
  // host call.
  return JoinPath(ProgramFolder(), "SysPara.ini");
}

std::string AlertsIniPath() {
  return JoinPath(ProgramFolder(), "Alerts.ini");
}

std::string RunMarkPath() {
  return JoinPath(ProgramFolder(), "engine.running");
}

std::string HostIniPath() {
  return JoinPath(ProgramFolder(), "Host.ini");
}

std::string DrivesIniPath() {
  return JoinPath(ProgramFolder(), "Drives.ini");
}

std::string SystemLogPath() {
  return JoinPath(ProgramFolder(), "logdata");
}

std::string EngineTextLogPath() {
  return JoinPath(ProgramFolder(), "Stowage.txt");
}

std::string StatusFilePath() {
  return JoinPath(ProgramFolder(), "status.json");
}

std::string OnvifTrustPath() {
  return JoinPath(ProgramFolder(), "OnvifTrust.ini");
}

std::string WebAccountsPath() {
  return JoinPath(ProgramFolder(), "WebAccounts.txt");
}

std::string WebCertificatePath() {
  return JoinPath(ProgramFolder(), "WebConsole.crt");
}

std::string WebKeyPath() {
  return JoinPath(ProgramFolder(), "WebConsole.key");
}

std::string RecorderKeysPath() {
  return JoinPath(ProgramFolder(), "RecorderKeys.ini");
}

std::string LinkwellIniPath() {
  return JoinPath(ProgramFolder(), "Linkwell.ini");
}

std::string DeviceLibraryPath() {
  // LoadLibrary turns this name into libLinkwell.so in the same folder.
  return JoinPath(LibraryFolder(), "Linkwell.dll");
}

}  // namespace platform
