// Fixed waits and limits of the engine, one struct per component. The
// defaults are the system's values; only tests change them.
#pragma once

#include <cstdint>

#include "devices/linkwell/linkwell_api.h"
#include "platform/win_types.h"
#include "storage/storage_timing.h"

namespace engine {

using platform::DWORD;
using platform::UINT;

struct TickTiming {
  UINT periodMs = 1000;  // the manager's periodic timer
};

struct ServerTiming {
  DWORD rightWaitMs = 3000;  // PCDVR login waits this long for the right
  DWORD stopPollMs = 50;     // StopBackup polls the worker's state
  DWORD quitWaitMs = 100;    // destruction joins the worker in these steps
};

struct WorkerTiming {
  DWORD pollMs = 100;           // playback percentage polls
  int pollsWithoutData = 3000;  // polls without a block before a time-out
  DWORD pauseMs = 1000;         // after a finished or stopped download
  int openAttempts = 11;        // creating the backup file
  // A piece may take pieceDeadlineMs plus pieceDeadlineMsPerSecond for each
  // second it covers (half the speed of real time), and must keep the pace
  // that finishes it within that over every rateWindowMs (0: not checked).
  DWORD pieceDeadlineMs = 600000;
  DWORD pieceDeadlineMsPerSecond = 2000;
  DWORD rateWindowMs = 300000;
  // Bytes a second of recording can hold at most.
  std::uint64_t maxBytesPerSecond = LINKWELL_MAX_BYTES_PER_SECOND;
  // Each piece synced to the disk before it counts as saved. Only the
  // data-path benchmark turns it off, to show what the syncs cost.
  bool syncPieces = true;
};

struct EngineTiming {
  TickTiming tick;
  ServerTiming server;
  WorkerTiming worker;
  storage::StorageTiming storage;
};

}  // namespace engine
