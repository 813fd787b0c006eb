// The offsite copy's own thread: takes the queue's pieces in turn, stores
// each in the bucket (one request, or a multipart upload above a
// threshold, several parts at a time), and marks it copied only once the
// store shows it with the piece's size, entity tag and SHA-256. Failures
// wait with a back-off that doubles per attempt; nothing leaves the queue
// but a copied piece or one whose local file is gone while its drive is
// there (a piece on a drive that is not mounted waits for it); a next try
// further away than the longest delay (a clock that was ahead) is due.
// Refusals (keys, a missing bucket, a denied request, clock skew) are
// logged once per change and kept as the last error for the status.
// Before a multipart upload begins, every unfinished one of the same key is
// aborted, whether its row kept the id or a kill came first; so is every
// upload of a row that leaves the queue uncopied (its file gone, its day
// removed by retention) and, before the worker moves to another store,
// bucket or prefix or is switched off, every one the queue recorded.
// A request that moves no byte for a while is kept for the status.
//
// The worker follows the stored configuration: a change saved while it
// runs (switched on or off, other keys, store or prefix) is taken up at the
// next wake, at the latest after configCheckSeconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "offsite/offsite_config.h"
#include "offsite/read_buffers.h"
#include "offsite/s3_client.h"
#include "offsite/upload_queue.h"
#include "platform/sync.h"

namespace offsite {

struct UploadTiming {
  // The store asks at least 5 MiB of every part but the last.
  std::uint64_t multipartThreshold = 64ull << 20;
  std::uint64_t partSize = 16ull << 20;
  // Parts sent at once, each on its own connection.
  int partsInFlight = 4;
  int firstRetrySeconds = 2;
  int maxRetrySeconds = 600;
  int retentionCheckSeconds = 3600;
  std::uint64_t maxBytesPerSecond = 0;  // 0: as fast as the link goes
  // How often the stored configuration and absent drives are looked at.
  int configCheckSeconds = 10;
  S3Timeouts requests;
};

struct CopyResult {
  // kDriveAbsent: the piece's backup tree is not there (drive unmounted).
  enum class Kind { kCopied, kLocalGone, kDriveAbsent, kRetry } kind = Kind::kRetry;
  S3Outcome outcome = S3Outcome::kOk;  // of the request that failed
  std::string error;
  std::string sha256;
};

// One attempt at one piece, without touching its row but for a multipart
// upload's id. A piece found gone that began or may have begun a multipart
// upload has its unfinished uploads aborted first (a failure there makes it
// kRetry). listedSha256: the piece's SHA-256 as recorded when it landed, or
// empty. Given, a piece sent in parts goes without being read beforehand
// (its parts are hashed as they go and the whole checked before the upload
// completes), and bytes that do not give it are not copied. Without it the
// whole file is read for its SHA-256 before its upload begins, as the
// object's metadata is given then. The piece is read into buffers (kept
// from piece to piece), or into buffers of its own when null.
CopyResult CopyPiece(S3Client& client, UploadQueue& queue, const QueuedPiece& piece,
                     const UploadTiming& timing, const std::string& listedSha256 = {},
                     ReadBuffers* buffers = nullptr);

// Seconds to wait before attempt number attempts + 1.
int RetryDelaySeconds(int attempts, const UploadTiming& timing);

// Deletes this host's days older than retentionDays before today
// ("yyyymmdd") from the bucket, and their queue rows with the uploads they
// began; never looks outside hostPrefix. The number of days removed, -1
// when the store failed.
int ApplyRetention(S3Client& client, UploadQueue& queue, const std::string& hostPrefix,
                   int retentionDays, const std::string& today);

// "Last error" kept in the configuration database for the status.
std::string LastOffsiteError(const std::string& databasePath);
// The backup trees ("D:\\_VIDEO_BACKUP_", one a line) whose pieces wait for
// their drive, for the status.
std::string AbsentBackupRoots(const std::string& databasePath);
// The requests that wait for the store now, one a line: the time since
// which no byte moved (seconds since the epoch), a tab, the request.
std::string WaitingOffsiteRequests(const std::string& databasePath);

class WaitingRequests;

// Told whenever a copy fails (true, the log line) and when copying works
// again after a failure (false); on the worker thread. Empty for none.
using OffsiteFailureHook = std::function<void(bool failing, const std::string& line)>;
void SetOffsiteFailureHook(OffsiteFailureHook hook);

class UploadWorker {
 public:
  // config as loaded from databasePath (or given by a test); a disabled or
  // unusable one leaves the worker waiting for a stored change.
  UploadWorker(std::string databasePath, const OffsiteConfig& config, UploadTiming timing = {});
  ~UploadWorker();
  UploadWorker(const UploadWorker&) = delete;
  UploadWorker& operator=(const UploadWorker&) = delete;

  void Start();
  // Ends the requests under way and the thread (the piece stays queued and
  // its upload is taken up again next time).
  void Stop();
  // Queues a piece that took its final name (Windows-form path); any thread.
  // False when the copy is off.
  bool Queue(const std::string& piecePath);
  // Whether the copy is on (and its configuration usable) now; any thread.
  bool Enabled();
  UploadQueue& Pieces() { return queue_; }

 private:
  void Run();
  // Takes up a configuration; worker thread (or before it starts).
  void Apply(const OffsiteConfig& config);
  // At most every configCheckSeconds (always when woken): reloads a changed
  // configuration and retries the pieces of drives that came back.
  void Follow(long long now, bool woken);
  void Handle(const QueuedPiece& piece);
  // A drive whose pieces waited is there again: they go now.
  void NoteDriveBack(const std::string& root);
  void KeepAbsentRoots();  // for the status
  // Aborts the uploads the queue recorded, with the store that is left.
  void AbortRecordedUploads();
  void NoteError(const std::string& key, const std::string& error, S3Outcome outcome);
  void ClearError();
  // Seconds to sleep at most before looking at the queue again.
  long long IdleSeconds(long long now);

  const std::string databasePath_;
  const UploadTiming timing_;
  UploadQueue queue_;
  // Worker thread only: the configuration in force and its client (none
  // while off), the change marker it was read at, the kind of failure last
  // logged, and whether the database may hold a last error (one from an
  // earlier run, too).
  OffsiteConfig active_;
  std::unique_ptr<S3Client> client_;
  ReadBuffers buffers_;
  std::string configStamp_;
  long long nextFollow_ = 0;
  std::set<std::string> absentRoots_;
  std::optional<S3Outcome> lastLogged_;
  bool errorKept_ = true;
  std::string errorKey_;  // the piece the kept error is about
  std::shared_ptr<WaitingRequests> waiting_;
  long long nextRetention_ = 0;
  platform::Mutex mutex_;
  platform::ConditionVariable wake_;
  // What Queue needs of the configuration in force.
  bool accepting_ GUARDED_BY(mutex_) = false;
  std::string hostPrefix_ GUARDED_BY(mutex_);
  bool stop_ GUARDED_BY(mutex_) = false;
  std::atomic<bool> cancel_{false};  // ends the requests under way at Stop
  bool woken_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace offsite
