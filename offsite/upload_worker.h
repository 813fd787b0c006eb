// The offsite copy's own thread: takes the queue's pieces in turn, stores
// each in the bucket (one request, or a multipart upload above a
// threshold), and marks it copied only once the store shows it with the
// piece's size, entity tag and SHA-256. Failures wait with a back-off that
// doubles per attempt; nothing leaves the queue but a copied piece or one
// whose local file is gone. Refused keys and a missing bucket are logged
// once per change and kept as the last error for the status.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "offsite/offsite_config.h"
#include "offsite/s3_client.h"
#include "offsite/upload_queue.h"
#include "platform/sync.h"

namespace offsite {

struct UploadTiming {
  // The store asks at least 5 MiB of every part but the last.
  std::uint64_t multipartThreshold = 64ull << 20;
  std::uint64_t partSize = 16ull << 20;
  int firstRetrySeconds = 2;
  int maxRetrySeconds = 600;
  int retentionCheckSeconds = 3600;
  std::uint64_t maxBytesPerSecond = 0;  // 0: as fast as the link goes
};

struct CopyResult {
  enum class Kind { kCopied, kLocalGone, kRetry } kind = Kind::kRetry;
  S3Outcome outcome = S3Outcome::kOk;  // of the request that failed
  std::string error;
  std::string sha256;
};

// One attempt at one piece, without touching its row but for a multipart
// upload's id.
CopyResult CopyPiece(S3Client& client, UploadQueue& queue, const QueuedPiece& piece,
                     const UploadTiming& timing);

// Seconds to wait before attempt number attempts + 1.
int RetryDelaySeconds(int attempts, const UploadTiming& timing);

// Deletes this host's days older than retentionDays before today
// ("yyyymmdd") from the bucket, and their queue rows; never looks outside
// hostPrefix. The number of days removed, -1 when the store failed.
int ApplyRetention(S3Client& client, UploadQueue& queue, const std::string& hostPrefix,
                   int retentionDays, const std::string& today);

// "Last error" kept in the configuration database for the status.
std::string LastOffsiteError(const std::string& databasePath);

class UploadWorker {
 public:
  UploadWorker(std::string databasePath, OffsiteConfig config, UploadTiming timing = {});
  ~UploadWorker();
  UploadWorker(const UploadWorker&) = delete;
  UploadWorker& operator=(const UploadWorker&) = delete;

  void Start();
  // Ends the request under way and the thread (the piece stays queued and
  // its upload is taken up again next time).
  void Stop();
  // Queues a piece that took its final name (Windows-form path); any thread.
  bool Queue(const std::string& piecePath);
  UploadQueue& Pieces() { return queue_; }

 private:
  void Run();
  void Handle(S3Client& client, const QueuedPiece& piece);
  void NoteError(const std::string& error, S3Outcome outcome);
  void ClearError();
  // Seconds to sleep at most before looking at the queue again.
  long long IdleSeconds(long long now);

  const std::string databasePath_;
  const OffsiteConfig config_;
  const UploadTiming timing_;
  UploadQueue queue_;
  // Worker thread only: the kind of failure last logged, and whether the
  // database may hold a last error (one from an earlier run, too).
  std::optional<S3Outcome> lastLogged_;
  bool errorKept_ = true;
  long long nextRetention_ = 0;  // worker thread only
  platform::Mutex mutex_;
  platform::ConditionVariable wake_;
  bool stop_ GUARDED_BY(mutex_) = false;
  std::atomic<bool> cancel_{false};  // ends the request under way at Stop
  bool woken_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace offsite
