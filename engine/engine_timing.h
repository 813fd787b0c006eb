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
  // Bytes a second of recording can hold at most.
  std::uint64_t maxBytesPerSecond = LINKWELL_MAX_BYTES_PER_SECOND;
  // A missed piece waits this long after its last try, doubled with each
  // further try, at most a day (calendar seconds).
  std::int64_t missedPauseSeconds = 600;
};

struct EngineTiming {
  TickTiming tick;
  ServerTiming server;
  WorkerTiming worker;
  storage::StorageTiming storage;
};

}  // namespace engine
