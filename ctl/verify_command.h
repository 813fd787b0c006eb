// recolta-ctl verify: every piece of the backup trees hashed again and
// compared with its day's manifest.
//
//   recolta-ctl verify [--day YYYY-MM-DD] [--server NAME] [--repair] [--json]
//
// Missing, empty, short, long and corrupt pieces and pieces no manifest
// lists are damage; a server folder written before there were manifests is
// unverified, not damaged. With --repair each damaged piece is moved aside
// (never deleted), taken off the manifest and put on its server's missed
// pieces, which the engine's next pass fetches again while the recorder
// still has them: a running engine as well as one started later.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/local_time.h"

namespace ctl {

struct VerifyRequest {
  std::optional<std::string> day;     // "yyyymmdd"
  std::optional<std::string> server;  // its name
  bool repair = false;
  bool json = false;
  bool terminal = false;           // progress on err
  std::string databasePath;        // for --repair, UTF-8
  platform::CalendarTime now = 0;  // when the pieces to fetch again are due
  std::vector<std::string> known;  // server names, to tell a folder's server
};

// 0 when nothing is damaged, 1 otherwise (also when repaired).
int RunVerify(const VerifyRequest& request, std::ostream& out, std::ostream& err);

}  // namespace ctl
