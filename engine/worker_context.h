// What a backup worker reaches: the engine's environment, the device
// functions, the storage and its server's identity (WorkerContext), and the
// server's side of a pass (PassServer): its day, channels, plan and resume
// point. The worker never sees the server object or the manager.
#pragma once

#include <string>
#include <vector>

#include "engine/backup_plan.h"
#include "engine/backup_progress.h"
#include "engine/engine_environment.h"
#include "engine/linkwell_binding.h"
#include "platform/win_types.h"
#include "storage/storage_manager.h"

namespace engine {

struct WorkerContext {
  const EngineEnvironment* environment = nullptr;
  // Null while the device library is not bound.
  const LinkwellFunctions* device = nullptr;
  // Null when the server has no manager: no pass can run.
  storage::StorageManager* storage = nullptr;
  std::string server;    // the server's name
  std::string database;  // the configuration database (missed pieces)
  long deviceId = -1;
  platform::WORD slot = 0;
};

class PassServer {
 public:
  virtual ~PassServer() = default;

  virtual bool LoggedIn() const = 0;
  virtual CalendarTime BackupDay() const = 0;
  virtual int ChannelCount() const = 0;
  // The name the channel's pieces are filed and logged under (channel_folder.h).
  virtual std::string ChannelName(int channel) const = 0;
  virtual BackupProgress Progress() const = 0;
  // Writes the resume point, only while the automatic backup is on.
  virtual void RecordProgress(int channel, bool done) = 0;
  // After a pass that finished its day.
  virtual void AdvanceBackupDay() = 0;
  // Back to an earlier day, or an earlier channel of the day, where pieces
  // are to be fetched again; a later point changes nothing.
  virtual void MoveBackTo(CalendarTime day, int channel) = 0;
  // Segments of one record file for the current pass day.
  virtual void SelectSegments(int channel, int fileType, const SYSTEMTIME& fileStart,
                              const SYSTEMTIME& fileEnd, std::vector<Segment>* out) const = 0;
  // The worker's state was set: report it.
  virtual void ReportWorkerState() = 0;
  // Pieces of a day downloaded at the same time in this login: the
  // server's setting, fewer once the recorder refused an extra playback.
  virtual int PiecesAtOnce() const = 0;
  // The recorder refused a playback while `playing` others ran: no more
  // than that for the rest of the login. True when that lowered it.
  virtual bool LimitPiecesAtOnce(int playing) = 0;
};

}  // namespace engine
