// Test helper: loads the player libraries from the folder given as the only
// argument, in a process of its own so that the test chooses the library
// search path (LD_LIBRARY_PATH is read once, when a process starts). Prints
// "<file> <1 if its OpenFile is bound, else 0>" for each library that
// loaded, one a line.
#include <cstdio>

#include "player/player_libraries.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const player::CPlayerLibraries libraries(argv[1]);
  for (player::PlayerKind kind : {player::PlayerKind::PlayCtrl, player::PlayerKind::DhPlay,
                                  player::PlayerKind::NVPlayM4, player::PlayerKind::Mp4Play}) {
    const player::PlayerFunctions* table = libraries.Table(kind);
    if (table != nullptr) {
      std::printf("%s %d\n", player::PlayerLibraryFile(kind), table->openFile != nullptr ? 1 : 0);
    }
  }
  return 0;
}
