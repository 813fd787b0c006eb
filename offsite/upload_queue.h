// The pieces waiting for their offsite copy, in table offsitequeue of the
// configuration database, so that a restart or a kill loses none. A row is
// written when the piece takes its final name and becomes copied only after
// the store was seen holding it with the right checksum.
//
// Every call opens its own connection (any thread may call); none throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace offsite {

enum class PieceState { kPending = 0, kCopied = 1, kLocalGone = 2 };

struct QueuedPiece {
  long long id = 0;
  std::string path;  // Windows-form local path
  std::string key;
  std::string day;
  std::uint64_t size = 0;
  PieceState state = PieceState::kPending;
  int attempts = 0;
  long long nextTry = 0;  // seconds since the epoch
  std::string uploadId;   // a multipart upload begun and not finished
  std::string sha256;     // when copied
  std::string lastError;
};

struct QueueStatus {
  long long pending = 0;
  std::uint64_t bytesPending = 0;
  long long copied = 0;
  long long localGone = 0;
};

class UploadQueue {
 public:
  explicit UploadQueue(std::string databasePath);

  // Queues (again, when the path was queued before: a piece downloaded anew)
  // the piece; size as it is on disk now. A row queued again has a new id,
  // so that the outcome of a copy begun before cannot mark it.
  bool Add(const std::string& path, const std::string& key, const std::string& day,
           std::uint64_t size);
  // The pending piece due first whose time has come. A next try after
  // latest counts as due: it was written by a clock that was ahead.
  std::optional<QueuedPiece> NextDue(long long now, long long latest);
  // Seconds until the next pending piece is due (0 when one is due now, as
  // NextDue counts it); empty when nothing is pending.
  std::optional<long long> SecondsToNextDue(long long now, long long latest);

  bool MarkCopied(long long id, const std::string& sha256);
  bool MarkLocalGone(long long id, const std::string& why);
  bool MarkRetry(long long id, int attempts, long long nextTry, const std::string& error);
  bool SetUploadId(long long id, const std::string& uploadId);
  // Every pending piece, by path.
  std::vector<QueuedPiece> PendingPieces();
  // The pending pieces with a multipart upload recorded.
  std::vector<QueuedPiece> RecordedUploads();
  // Whether a piece of this key is pending.
  bool Pending(const std::string& key);
  // Every pending piece due now (after a change of configuration).
  bool RetryAllNow();
  // Every pending piece below folder (Windows form) due now: its drive is
  // back.
  bool RetryBelowNow(const std::string& folder);

  QueueStatus Status();
  std::vector<QueuedPiece> PiecesOfDay(const std::string& day);
  // A day with no piece waiting; a day never queued counts as copied.
  bool DayCopied(const std::string& day);
  // Rows of a day removed (the day left the bucket by retention).
  bool ForgetDay(const std::string& day);

 private:
  std::string databasePath_;
};

}  // namespace offsite
