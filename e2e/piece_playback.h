// Plays a backed-up piece through the player library that its format mark
// selects, as Revue would, and checks that its first and its last frame are
// drawn.
#pragma once

#include <string>

#include "player/player_libraries.h"

namespace e2e {

struct PieceResult {
  bool plays = false;
  std::string why;       // when it does not
  unsigned seconds = 0;  // the library's length of the piece
};

// path is in Windows form.
PieceResult PlayFirstAndLastFrame(const player::CPlayerLibraries& libraries,
                                  const std::string& path);

}  // namespace e2e
