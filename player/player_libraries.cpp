/*
 * Loads the player libraries and fills a table of function pointers for each one that loads. The
 * constructor goes through the four kinds once; Load picks the path, loads the module and binds
 * its functions by name. A library that does not load leaves its slot empty, and Table returns
 * null for it. A loaded one has a table even when functions are missing, so callers check both the
 * table and the entry.
 */
#include "player/player_libraries.h"

#include <string>

#include "platform/files.h"
#include "platform/program_folder.h"

namespace player {
namespace {

constexpr std::size_t kMaxFolder = 260;

struct LibraryNames {
  const char* file;
  const char* prefix;
  const char* previousFrame;  // the name of the frame-back function
};

LibraryNames NamesOf(PlayerKind kind) {
  switch (kind) {
    case PlayerKind::PlayCtrl:
      return {"PlayCtrl.dll", "PlayM4_", "OneByOneBack"};
    case PlayerKind::DhPlay:
      return {"dhplay.dll", "PLAY_", "BackOne"};
    case PlayerKind::NVPlayM4:
      return {"NVPlayM4.dll", "NVPlayM4_", "OneByOneBack"};
    case PlayerKind::Mp4Play:
      return {"ZRA_MP4Play.dll", "MP4Play_", "OneByOneBack"};
    case PlayerKind::None:
      break;
  }
  return {"", "", ""};
}

template <typename Fn>
void Bind(platform::HMODULE module, const char* prefix, const char* name, Fn& entry) {
  // For DhPlay the frame-back function is looked up as "PLAY_" + "BackOne" = "PLAY_BackOne".
  const std::string symbol = std::string(prefix) + name;
  entry = reinterpret_cast<Fn>(platform::GetProcAddress(module, symbol.c_str()));
}

constexpr std::size_t IndexOf(PlayerKind kind) {
  // The slots leave out None: PlayCtrl, kind 1, has slot 0. None itself would wrap round to the
  // largest size_t, so callers must rule it out first.
  return static_cast<std::size_t>(kind) - 1;
}

}  // namespace

const char* PlayerLibraryFile(PlayerKind kind) {
  return NamesOf(kind).file;
}

CPlayerLibraries::CPlayerLibraries() : CPlayerLibraries(platform::LibraryFolder()) {}

CPlayerLibraries::CPlayerLibraries(const std::string& folder) : folder_(folder) {
  if (folder_.size() > kMaxFolder) folder_.resize(kMaxFolder);
  // Load adds its own backslash, so one trailing separator is dropped: "D:\a\" becomes "D:\a".
  if (!folder_.empty() && (folder_.back() == '\\' || folder_.back() == '/')) folder_.pop_back();
  for (PlayerKind kind :
       {PlayerKind::PlayCtrl, PlayerKind::DhPlay, PlayerKind::NVPlayM4, PlayerKind::Mp4Play}) {
    Load(kind);
  }
}

CPlayerLibraries::CPlayerLibraries(const Tables& tables) : tables_(tables) {}

void CPlayerLibraries::Load(PlayerKind kind) {
  const LibraryNames names = NamesOf(kind);
  std::string path = folder_ + "\\" + names.file;
  // Not in the program folder: let the system's library search find it.
  if (!platform::FileExists(platform::LibraryHostPath(path))) path = names.file;
  platform::HMODULE module = platform::LoadLibrary(path);
  // Returning before emplace() keeps the slot empty, which is how Table knows the library is
  // missing.
  if (module == nullptr) return;
  modules_[IndexOf(kind)] = module;

  PlayerFunctions& f = tables_[IndexOf(kind)].emplace();
  const char* p = names.prefix;
  Bind(module, p, "OpenFile", f.openFile);
  Bind(module, p, "CloseFile", f.closeFile);
  Bind(module, p, "Play", f.play);
  Bind(module, p, "Stop", f.stop);
  Bind(module, p, "Pause", f.pause);
  Bind(module, p, "Fast", f.fast);
  Bind(module, p, "Slow", f.slow);
  Bind(module, p, "OneByOne", f.oneByOne);
  Bind(module, p, names.previousFrame, f.previousFrame);
  Bind(module, p, "StopSound", f.stopSound);
  Bind(module, p, "GetFileTime", f.getFileTime);
  Bind(module, p, "GetPlayedTimeEx", f.getPlayedTimeEx);
  Bind(module, p, "SetPlayedTimeEx", f.setPlayedTimeEx);
  Bind(module, p, "GetPlayPos", f.getPlayPos);
}

const PlayerFunctions* CPlayerLibraries::Table(PlayerKind kind) const {
  if (kind == PlayerKind::None) return nullptr;
  const auto& table = tables_[IndexOf(kind)];
  return table ? &*table : nullptr;
}

}  // namespace player
