// The four player libraries, loaded at run time from the program folder,
// with the functions Revue calls bound by name.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/library.h"
#include "player/format_mark.h"
#include "players/player_api.h"

namespace player {

// One library's bound functions; an entry the library lacks stays empty.
struct PlayerFunctions {
  players::OpenFileFn openFile = nullptr;
  players::CloseFileFn closeFile = nullptr;
  players::PlayFn play = nullptr;
  players::StopFn stop = nullptr;
  players::PauseFn pause = nullptr;
  players::FastFn fast = nullptr;
  players::SlowFn slow = nullptr;
  players::OneByOneFn oneByOne = nullptr;
  players::OneByOneBackFn previousFrame = nullptr;  // OneByOneBack, or PLAY_BackOne
  players::StopSoundFn stopSound = nullptr;
  players::GetFileTimeFn getFileTime = nullptr;
  players::GetPlayedTimeExFn getPlayedTimeEx = nullptr;
  players::SetPlayedTimeExFn setPlayedTimeEx = nullptr;
  players::GetPlayPosFn getPlayPos = nullptr;
};

// "PlayCtrl.dll", "dhplay.dll", "NVPlayM4.dll", "ZRA_MP4Play.dll" for the
// four library kinds; empty for None.
const char* PlayerLibraryFile(PlayerKind kind);

class CPlayerLibraries {
 public:
  using Tables = std::array<std::optional<PlayerFunctions>, 4>;

  // Loads from the program folder.
  CPlayerLibraries();
  // Loads "<folder>\<file>" for each library; one missing from the folder
  // is loaded by its bare file name, through the system's library search.
  explicit CPlayerLibraries(const std::string& folder);
  // Ready-made tables, indexed by kind - 1 (for tests).
  explicit CPlayerLibraries(const Tables& tables);

  // The library's table; null when the library is missing.
  const PlayerFunctions* Table(PlayerKind kind) const;

  // Libraries stay loaded until the process ends.
  ~CPlayerLibraries() = default;
  CPlayerLibraries(const CPlayerLibraries&) = delete;
  CPlayerLibraries& operator=(const CPlayerLibraries&) = delete;

 private:
  void Load(PlayerKind kind);

  std::string folder_;
  std::array<platform::HMODULE, 4> modules_{};
  Tables tables_;
};

}  // namespace player
