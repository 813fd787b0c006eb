// A backed-up day of one server checked again on every drive: each piece
// hashed against the day's manifest, as recolta-ctl verify does, changing
// nothing.
#pragma once

#include <string>

namespace web {

struct DayVerdict {
  int folders = 0;  // drives with the server's folder of that day
  int pieces = 0;
  int damaged = 0;           // findings: missing, empty, short, long, corrupt, unlisted
  int unverified = 0;        // pieces of folders written before manifests
  std::string firstFinding;  // "D: CAM 1/1-2-3.mp4 corrupt"

  // "20270101 Gate: 12 pieces on 1 drive, none damaged".
  std::string Describe(const std::string& day, const std::string& server) const;
};

// day: "yyyymmdd"; server: its name as the engine has it.
DayVerdict VerifyDay(const std::string& day, const std::string& server);

}  // namespace web
