// What the engine checks before it relies on the tree: a piece under its
// backup name counts as backed up only when its day's manifest lists it
// with the length it has. Any other (unlisted, empty, shorter or longer
// than it landed) is moved aside, never deleted, and taken off the
// manifest, so that the next pass fetches it again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "storage/piece_check.h"

namespace storage {

struct SetAsidePiece {
  platform::CalendarTime day = 0;  // midnight of its day folder
  std::string path;                // where it was, "<drive>:\...\<channel>\<file>"
  PieceFinding finding;
  std::string asideName;  // empty when it could not be moved
};

// Over every present drive, the server's folders of day (every day when
// none is given).
std::vector<SetAsidePiece> SetAsideUntrustedPieces(const std::string& serverName,
                                                   std::optional<platform::CalendarTime> day);

}  // namespace storage
