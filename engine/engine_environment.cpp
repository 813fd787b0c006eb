/*
 * Wires the engine to the platform clock, system log and shared status board.
 */
#include "engine/engine_environment.h"

namespace engine {

EngineEnvironment EngineEnvironment::System() {
  return EngineEnvironment{[] { return platform::Now(); }, EngineLog(SystemLogSink()),
                           &StatusBoard::Instance()};
}

}  // namespace engine
