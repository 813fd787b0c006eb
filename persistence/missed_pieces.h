// The pieces a server could not back up in the passes over their day, kept
// in the configuration database (table missedpieces) so that none is lost
// silently: later passes try them again while the recorder still lists
// their recording, recolta-ctl shows them, and a piece leaves the list when
// it lands or when its recording is gone from the recorder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace persistence {

struct MissedPiece {
  std::string server;
  int channel = 0;          // from 0; below 0 when known by its name
  std::string channelName;  // as the engine names the channel's folder
  std::string piece;        // the backup name, "<start>-<end>-<type>.mp4"
  // What the piece covers (calendar seconds, local time) and its cell.
  std::int64_t start = 0;
  std::int64_t end = 0;
  int cell = 0;
  std::string reason;
  int tries = 0;
  std::int64_t nextTry = 0;  // calendar seconds, local time
};

// Adds the piece or replaces the row of its (server, channel, piece). 1 when
// written.
int SaveMissedPiece(const std::string& databasePath, const MissedPiece& piece);
// A row known by its channel's name alone (recolta-ctl verify --repair sees
// only the channel's folder): its channel is below 0, a number that only
// keeps apart the rows of one piece name, and the engine's next pass gives
// it the number of the channel of that name.
inline bool KnownByChannelName(const MissedPiece& piece) {
  return piece.channel < 0;
}
// Adds such a row, or replaces the one of the same server, piece and
// channel name; piece.channel is chosen here. 1 when written.
int SaveMissedPieceByName(const std::string& databasePath, MissedPiece piece);
// The rows of one server (every server for an empty name), by server,
// channel and piece; 1 when the table exists (none is then also 1).
int LoadMissedPieces(const std::string& databasePath, const std::string& server,
                     std::vector<MissedPiece>* pieces);
int DeleteMissedPiece(const std::string& databasePath, const std::string& server, int channel,
                      const std::string& piece);
// Every row of a server that is deleted.
int DeleteMissedPiecesOf(const std::string& databasePath, const std::string& server);

}  // namespace persistence
