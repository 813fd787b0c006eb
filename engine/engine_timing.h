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
  // Playback percentage polls: short, so that a finished piece is seen at
  // once; the time-out stays 300 s without a block.
  DWORD pollMs = 20;
  int pollsWithoutData = 15000;  // polls without a block before a time-out
  // After a finished or stopped download, for a recorder that needs a rest
  // between playbacks; ours end a playback before they report it ended.
  DWORD pauseMs = 0;
  int openAttempts = 11;  // creating the backup file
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
