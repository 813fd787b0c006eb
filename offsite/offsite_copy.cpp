/*
 * Holds the process's one upload worker behind a lock and lets other threads start, stop, feed and
 * question it. The lock guards the pointer and is held briefly; ending the worker and asking the
 * queue about a day happen outside it.
 */
#include "offsite/offsite_copy.h"

#include <memory>
#include <optional>

#include "persistence/system_log.h"
#include "platform/sync.h"

namespace offsite {

namespace {

platform::Mutex copyLock;
std::unique_ptr<UploadWorker> copyWorker GUARDED_BY(copyLock);

}  // namespace

bool StartOffsiteCopy(const std::string& databasePath, const UploadTiming& timing) {
  // Ends an earlier worker first, so two never run side by side.
  StopOffsiteCopy();
  OffsiteConfig config;
  std::string problem;
  if (!LoadOffsiteConfig(databasePath, &config, &problem)) config.enabled = false;
  // Skipped after a failed load, which turned enabled off, so the load's problem text is not
  // overwritten.
  if (config.enabled) problem = ConfigProblem(config);
  if (!problem.empty()) {
    persistence::TheSystemLog().LogSystem(persistence::LOG_ERROR, "Offsite Copy Off: %s",
                                          problem.c_str());
  } else if (config.enabled) {
    persistence::TheSystemLog().LogSystem(persistence::LOG_INFO, "Offsite Copy To %s/%s/%s",
                                          config.endpoint.c_str(), config.bucket.c_str(),
                                          config.hostPrefix.c_str());
  }
  // Off too: it waits for a configuration saved while the engine runs.
  auto worker = std::make_unique<UploadWorker>(databasePath, config, timing);
  worker->Start();
  platform::LockGuard guard(copyLock);
  copyWorker = std::move(worker);
  return problem.empty();
}

void StopOffsiteCopy() {
  std::unique_ptr<UploadWorker> worker;
  {
    platform::LockGuard guard(copyLock);
    worker = std::move(copyWorker);
  }
  worker.reset();  // joins, outside the lock: QueuePiece must not wait on it
}

void QueuePiece(const std::string& piecePath) {
  platform::LockGuard guard(copyLock);
  // Queue runs under the lock, so StopOffsiteCopy cannot destroy the worker during the call.
  // Without a worker the piece is dropped.
  if (copyWorker) copyWorker->Queue(piecePath);
}

std::function<bool(const std::string& day)> CopiedDayCheck() {
  platform::LockGuard guard(copyLock);
  if (!copyWorker) return {};
  // Captures nothing and looks the worker up on each call, so the function may outlive a stop or
  // restart.
  return [](const std::string& day) {
    std::optional<UploadQueue> queue;
    {
      platform::LockGuard guard(copyLock);
      // The optional holds its own queue object, so DayCopied can run after the lock is released.
      if (copyWorker && copyWorker->Enabled()) queue = copyWorker->Pieces();
    }
    // Off, every day is as good as copied: no preference.
    return !queue || queue->DayCopied(day);
  };
}

}  // namespace offsite
