// What the engine reaches of the world outside it: the clock, the log and
// the live status board. The manager holds one and hands it to its servers
// and their workers; tests build their own.
#pragma once

#include <functional>

#include "engine/engine_log.h"
#include "engine/server_status.h"
#include "platform/local_time.h"

namespace engine {

struct EngineEnvironment {
  std::function<platform::CalendarTime()> now;
  EngineLog log;
  StatusBoard* status;

  // The platform's clock, the module's system log and the engine's board.
  static EngineEnvironment System();
};

}  // namespace engine
