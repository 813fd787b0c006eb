// What the overview tells of each recorder beside the status board: where
// its offsite copy stands and the last piece of it that landed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/server_status.h"

namespace web {

enum class OffsiteState {
  kOff,      // the offsite copy is switched off
  kCopied,   // nothing of the recorder waits
  kQueued,   // pieces wait for their copy
  kFailing,  // a piece waits after a failed copy
};

const char* OffsiteStateWord(OffsiteState state);  // "off", "copied", "queued", "failing"

struct RecorderActivity {
  OffsiteState offsite = OffsiteState::kOff;
  long long offsiteQueued = 0;  // pieces waiting
  std::string offsiteError;     // of the last failed copy of a waiting piece
  std::string lastPiece;        // as the log names it, "<start>-<end>-<type word>.mp4"
  std::string lastPieceChannel;
  std::string lastPieceTime;  // "YYYY-MM-DD HH:MM:SS", local time
};

// The names of the status board's servers.
std::vector<std::string> ServerNames(const std::vector<engine::ServerStatus>& servers);

// For each server named: its offsite state from the configuration
// database's queue and its last "Download Success" line of the system log.
std::map<std::string, RecorderActivity> ReadRecorderActivity(
    const std::vector<std::string>& servers, const std::string& configDatabase,
    const std::string& logDatabase);

}  // namespace web
