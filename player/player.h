// The playback object: one file at a time, through the library its format
// mark chose, always on port 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win_types.h"
#include "player/format_mark.h"
#include "player/player_libraries.h"

namespace player {

enum class PlayerState : std::int32_t { Idle = 0, Open = 1, Closed = 2, Closing = 3 };

class CPlayer {
 public:
  static constexpr platform::LONG kPort = 1;

  // Loads the player libraries from the program folder.
  CPlayer();
  explicit CPlayer(std::unique_ptr<CPlayerLibraries> libraries);
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  // Chooses the kind from the first bytes of a file (at most 512); a kind
  // whose library is missing becomes None. More than 512 bytes: returns 0
  // and keeps the kind.
  int SetKind(const std::uint8_t* data, std::size_t size);
  // Closes an open file first. Kind None opens without a library, and then
  // every operation does nothing. 0 when the library refuses the file.
  platform::BOOL Open(const std::string& path, platform::HWND display);
  platform::BOOL Close();

  // Each needs an open file and a bound function; otherwise 0.
  platform::BOOL Play(platform::HWND display);
  platform::BOOL Pause(platform::DWORD pause);
  platform::BOOL Fast();
  platform::BOOL Slow();
  platform::BOOL NextFrame();
  platform::BOOL PreviousFrame();
  platform::BOOL Stop();
  platform::BOOL StopSound();
  platform::DWORD GetFileTime();    // seconds
  platform::DWORD GetPlayedTime();  // milliseconds
  platform::BOOL Seek(platform::DWORD milliseconds);
  // The played fraction cut to a whole number: 1 once the end is reached.
  int GetPlayPos();

  PlayerState State() const { return state_; }
  PlayerKind Kind() const { return kind_; }
  platform::HWND DisplayWindow() const { return display_; }

 private:
  // The open file's table while a file is open; null otherwise.
  const PlayerFunctions* Active() const;

  PlayerState state_ = PlayerState::Idle;
  platform::HWND display_ = 0;
  std::unique_ptr<CPlayerLibraries> libraries_;
  PlayerKind kind_ = PlayerKind::None;
  // The kind the open file was opened with: a set kind for the next file
  // must not redirect the calls that stop and close this one.
  PlayerKind openKind_ = PlayerKind::None;
};

}  // namespace player
