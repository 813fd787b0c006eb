// What the configuration windows need from the engine object that owns them.
#pragma once

#include "persistence/records.h"

namespace engine {
class BackupManager;
}

namespace config_ui {

class EngineAccess {
 public:
  virtual engine::BackupManager& Manager() = 0;
  // The engine's record intake, as the host's AddDevices.
  virtual int AddHostDevices(const persistence::ServerInfo* records, int count) = 0;
  // Tells the host that Close hid the window.
  virtual void ConfigWindowClosed() = 0;

 protected:
  ~EngineAccess() = default;
};

}  // namespace config_ui
