#include "offsite/upload_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>

#include "offsite/digest.h"
#include "offsite/object_key.h"
#include "offsite/part_sender.h"
#include "persistence/config_store.h"
#include "persistence/system_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "storage/day_manifest.h"

namespace offsite {

namespace {

constexpr const char* kLastError = "OffsiteLastError";
constexpr const char* kAbsentRoots = "OffsiteAbsentRoots";
constexpr const char* kWaiting = "OffsiteWaiting";
constexpr long long kIdlePollSeconds = 30;

long long Now() {
  return static_cast<long long>(std::time(nullptr));
}

CopyResult Failed(const S3Result& result, const std::string& what) {
  CopyResult copy;
  copy.outcome = result.outcome;
  copy.error = what + ": " + result.Describe();
  return copy;
}

// Bytes changed since the piece landed are not copied as they are now.
CopyResult NotAsListed() {
  CopyResult differs;
  differs.outcome = S3Outcome::kRejected;
  differs.error = "the local file's SHA-256 is not the one listed when it landed";
  return differs;
}

// The store holds the piece as it is on disk: its size and SHA-256, and
// the entity tag the upload was answered with (when one is known).
bool StoreHolds(const S3Result& head, std::uint64_t size, const std::string& sha256,
                const std::string& etag) {
  return head.Ok() && head.Header("content-length") == std::to_string(size) &&
         head.Header("x-amz-meta-sha256") == sha256 &&
         (etag.empty() || head.Header("etag") == etag);
}

// What is known of a piece's bytes before it is sent. A piece sent whole is
// read once, here, and sent from memory; a larger one is read by the lanes.
struct LocalPiece {
  std::string hostPath;
  std::uint64_t size = 0;
  bool multipart = false;
  std::string_view bytes;  // the whole piece, when it is sent in one request
  std::string sha256;      // the whole file's
  bool listed = false;     // sha256 was given, not read here: the lanes check it
};

// The whole file into buffer 0.
bool ReadWhole(const std::string& hostPath, ReadBuffers& buffers, std::string_view* bytes) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool read = fstat(fd, &info) == 0;
  if (read) {
    const auto size = static_cast<std::size_t>(info.st_size);
    buffers.Ensure(1);
    char* room = buffers.Room(0, size);
    read = ReadAt(fd, 0, room, size);
    *bytes = std::string_view(room, size);
  }
  close(fd);
  return read;
}

bool ReadLocal(const std::string& hostPath, const std::string& listedSha256,
               const UploadTiming& timing, ReadBuffers& buffers, LocalPiece* local) {
  local->hostPath = hostPath;
  struct stat info {};
  if (stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  local->multipart = static_cast<std::uint64_t>(info.st_size) > timing.multipartThreshold;
  if (!local->multipart) {
    if (!ReadWhole(hostPath, buffers, &local->bytes)) return false;
    local->size = local->bytes.size();
    // The hash the request is signed with: a listed one the bytes do not
    // give fails below, before anything is sent.
    local->sha256 = Sha256Hex(local->bytes);
    return true;
  }
  if (!listedSha256.empty()) {
    local->size = static_cast<std::uint64_t>(info.st_size);
    local->sha256 = listedSha256;
    local->listed = true;
    return true;
  }
  // The object's metadata is given when its upload begins: without a listed
  // hash the file is read for it first.
  return Sha256OfFile(hostPath, &local->sha256, &local->size);
}

// A kill between the store's answer to a new upload and the row taking its
// id leaves an upload the queue does not know of. Only this worker uploads
// this key (the key starts with this host's prefix), so every unfinished
// upload of exactly this key is such a leftover.
S3Result AbortUnrecordedUploads(S3Client& client, const std::string& key) {
  std::vector<S3Upload> uploads;
  S3Result listed = client.ListUploads(key, &uploads);
  if (!listed.Ok()) return listed;
  for (const S3Upload& upload : uploads) {
    if (upload.key != key) continue;  // a longer key that merely starts alike
    S3Result abort = client.AbortMultipart(key, upload.uploadId);
    if (!abort.Ok() && abort.outcome != S3Outcome::kNotFound) return abort;
  }
  return listed;
}

// The piece leaves the queue uncopied: what it began in the store goes.
S3Result AbortUploadsOf(S3Client& client, const QueuedPiece& piece) {
  if (!piece.uploadId.empty()) {
    S3Result abort = client.AbortMultipart(piece.key, piece.uploadId);
    if (!abort.Ok() && abort.outcome != S3Outcome::kNotFound) return abort;
  }
  return AbortUnrecordedUploads(client, piece.key);
}

// *etag: the entity tag the store should show for the piece now, empty
// when it cannot be told.
CopyResult Upload(S3Client& client, UploadQueue& queue, const QueuedPiece& piece,
                  const LocalPiece& local, const UploadTiming& timing, ReadBuffers& buffers,
                  std::string* etag) {
  const std::map<std::string, std::string> metadata = {{"sha256", local.sha256}};
  if (!local.multipart) {
    const S3Result put = client.PutObject(piece.key, local.bytes, local.sha256, metadata);
    *etag = put.Header("etag");
    return put.Ok() ? CopyResult{CopyResult::Kind::kCopied, S3Outcome::kOk, {}, {}}
                    : Failed(put, "upload");
  }
  // An upload left by an earlier attempt is given up: its parts may belong
  // to a file that changed since, and the store keeps them until aborted.
  if (!piece.uploadId.empty()) {
    const S3Result abort = client.AbortMultipart(piece.key, piece.uploadId);
    if (!abort.Ok() && abort.outcome != S3Outcome::kNotFound)
      return Failed(abort, "abandoning an earlier upload");
    queue.SetUploadId(piece.id, "");
  }
  const S3Result unrecorded = AbortUnrecordedUploads(client, piece.key);
  if (!unrecorded.Ok()) return Failed(unrecorded, "abandoning an unrecorded upload");
  std::string uploadId;
  const S3Result begun = client.CreateMultipart(piece.key, metadata, &uploadId);
  if (!begun.Ok()) return Failed(begun, "starting a multipart upload");
  queue.SetUploadId(piece.id, uploadId);
  const SentParts parts = SendParts(client, piece.key, uploadId, local.hostPath, local.size,
                                    timing.partSize, timing.partsInFlight, local.listed, buffers);
  if (!parts.Ok()) return Failed(parts.failure, "part " + std::to_string(parts.failedPart));
  // Never completed: the next attempt aborts the upload its row recorded.
  if (local.listed && parts.sha256 != local.sha256) return NotAsListed();
  const S3Result done = client.CompleteMultipart(piece.key, uploadId, parts.etags);
  if (!done.Ok()) return Failed(done, "completing the multipart upload");
  *etag = ETagOfParts(parts.etags);
  return CopyResult{CopyResult::Kind::kCopied, S3Outcome::kOk, {}, {}};
}

std::string DayBefore(const std::string& today, int days) {
  std::tm day{};
  day.tm_year = std::atoi(today.substr(0, 4).c_str()) - 1900;
  day.tm_mon = std::atoi(today.substr(4, 2).c_str()) - 1;
  day.tm_mday = std::atoi(today.substr(6, 2).c_str()) - days;
  day.tm_hour = 12;
  std::mktime(&day);
  char text[16];
  std::strftime(text, sizeof(text), "%Y%m%d", &day);
  return text;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof(text), "%Y%m%d", &local);
  return text;
}

platform::Mutex& HookMutex() {
  static auto* mutex = new platform::Mutex;
  return *mutex;
}

OffsiteFailureHook& Hook() REQUIRES(HookMutex()) {
  static auto* hook = new OffsiteFailureHook;
  return *hook;
}

void TellHook(bool failing, const std::string& line) {
  platform::LockGuard lock(HookMutex());
  if (Hook()) Hook()(failing, line);
}

}  // namespace

void SetOffsiteFailureHook(OffsiteFailureHook hook) {
  platform::LockGuard lock(HookMutex());
  Hook() = std::move(hook);
}

CopyResult CopyPiece(S3Client& client, UploadQueue& queue, const QueuedPiece& piece,
                     const UploadTiming& timing, const std::string& listedSha256,
                     ReadBuffers* buffers) {
  ReadBuffers ownBuffers;
  ReadBuffers& reading = buffers ? *buffers : ownBuffers;
  LocalPiece local;
  if (!ReadLocal(platform::MapPath(piece.path), listedSha256, timing, reading, &local)) {
    CopyResult gone;
    gone.outcome = S3Outcome::kRejected;
    gone.error = "cannot read the local file " + piece.path;
    if (platform::FileExists(piece.path)) return gone;
    // Only a drive that is there can say its file is gone: one not mounted
    // (yet) shows no backup tree at all.
    const std::string root = BackupRootOf(piece.path);
    if (root.empty() || platform::DirectoryExists(root)) {
      // Only a piece sent in parts can have begun an upload: a smaller one
      // is gone without asking the store (which may be away).
      if (!piece.uploadId.empty() || piece.size > timing.multipartThreshold) {
        const S3Result aborted = AbortUploadsOf(client, piece);
        if (!aborted.Ok()) return Failed(aborted, "abandoning the upload of a piece gone");
      }
      gone.kind = CopyResult::Kind::kLocalGone;
    } else {
      gone.kind = CopyResult::Kind::kDriveAbsent;
      gone.error = root + " is not there";
    }
    return gone;
  }
  if (!local.multipart && !listedSha256.empty() && listedSha256 != local.sha256)
    return NotAsListed();
  // Already there (copied by an attempt that ended before it was marked).
  const S3Result before = client.HeadObject(piece.key);
  if (!StoreHolds(before, local.size, local.sha256, {})) {
    if (!before.Ok() && before.outcome != S3Outcome::kNotFound) return Failed(before, "looking up");
    std::string etag;
    CopyResult sent = Upload(client, queue, piece, local, timing, reading, &etag);
    if (sent.kind != CopyResult::Kind::kCopied) return sent;
    const S3Result after = client.HeadObject(piece.key);
    if (!StoreHolds(after, local.size, local.sha256, etag)) {
      if (!after.Ok()) return Failed(after, "checking the stored copy");
      CopyResult differs;
      differs.outcome = S3Outcome::kRejected;
      differs.error = "the stored copy's size or checksum differs from the local file";
      return differs;
    }
  }
  CopyResult copied;
  copied.kind = CopyResult::Kind::kCopied;
  copied.sha256 = local.sha256;
  return copied;
}

int RetryDelaySeconds(int attempts, const UploadTiming& timing) {
  long long delay = std::max(1, timing.firstRetrySeconds);
  for (int i = 1; i < attempts && delay < timing.maxRetrySeconds; ++i) delay *= 2;
  return static_cast<int>(std::min<long long>(delay, timing.maxRetrySeconds));
}

int ApplyRetention(S3Client& client, UploadQueue& queue, const std::string& hostPrefix,
                   int retentionDays, const std::string& today) {
  if (retentionDays <= 0) return 0;
  const std::string oldestKept = DayBefore(today, retentionDays - 1);
  S3Listing days;
  if (!client.List(TreePrefix(hostPrefix), "/", &days).Ok()) return -1;
  int removed = 0;
  for (const std::string& prefix : days.prefixes) {
    const std::string day = prefix.substr(TreePrefix(hostPrefix).size(), 8);
    if (day.size() != 8 || day >= oldestKept) continue;
    S3Listing pieces;
    if (!client.List(DayPrefix(hostPrefix, day), "", &pieces).Ok()) return -1;
    for (const S3Object& object : pieces.objects) {
      if (!client.DeleteObject(object.key).Ok()) return -1;
    }
    // Uploads its rows recorded, and those a kill left unrecorded: all
    // below this host's own day.
    for (const QueuedPiece& piece : queue.PiecesOfDay(day)) {
      if (piece.uploadId.empty()) continue;
      const S3Result abort = client.AbortMultipart(piece.key, piece.uploadId);
      if (!abort.Ok() && abort.outcome != S3Outcome::kNotFound) return -1;
    }
    std::vector<S3Upload> uploads;
    if (!client.ListUploads(DayPrefix(hostPrefix, day), &uploads).Ok()) return -1;
    for (const S3Upload& upload : uploads) {
      const S3Result abort = client.AbortMultipart(upload.key, upload.uploadId);
      if (!abort.Ok() && abort.outcome != S3Outcome::kNotFound) return -1;
    }
    queue.ForgetDay(day);
    persistence::TheSystemLog().LogSystem(
        persistence::LOG_INFO, "Offsite Copy: Day %s Removed From The Bucket", day.c_str());
    ++removed;
  }
  return removed;
}

std::string LastOffsiteError(const std::string& databasePath) {
  std::string value;
  persistence::LoadParam(databasePath, kLastError, &value);
  return value;
}

std::string AbsentBackupRoots(const std::string& databasePath) {
  std::string value;
  persistence::LoadParam(databasePath, kAbsentRoots, &value);
  return value;
}

std::string WaitingOffsiteRequests(const std::string& databasePath) {
  std::string value;
  persistence::LoadParam(databasePath, kWaiting, &value);
  return value;
}

// The requests of every lane that wait for the store, kept in the database
// for the status; any thread.
class WaitingRequests {
 public:
  explicit WaitingRequests(std::string databasePath) : databasePath_(std::move(databasePath)) {}

  void Report(const std::string& request, bool waiting) {
    platform::LockGuard guard(mutex_);
    if (waiting) {
      since_[request] = Now();
    } else if (since_.erase(request) == 0) {
      return;
    }
    std::string lines;
    for (const auto& [what, since] : since_) lines += std::to_string(since) + "\t" + what + "\n";
    persistence::SaveParam(databasePath_, kWaiting, lines);
  }

 private:
  const std::string databasePath_;
  platform::Mutex mutex_;
  std::map<std::string, long long> since_ GUARDED_BY(mutex_);
};

UploadWorker::UploadWorker(std::string databasePath, const OffsiteConfig& config,
                           UploadTiming timing)
    : databasePath_(std::move(databasePath)),
      timing_(timing),
      queue_(databasePath_),
      configStamp_(OffsiteConfigStamp(databasePath_)),
      waiting_(std::make_shared<WaitingRequests>(databasePath_)) {
  Apply(config);
}

UploadWorker::~UploadWorker() {
  Stop();
}

void UploadWorker::Start() {
  if (thread_.joinable()) return;
  {
    platform::LockGuard guard(mutex_);
    stop_ = false;
  }
  cancel_ = false;
  thread_ = std::thread([this] { Run(); });
}

void UploadWorker::Stop() {
  {
    platform::LockGuard guard(mutex_);
    stop_ = true;
  }
  cancel_ = true;
  wake_.NotifyAll();
  if (thread_.joinable()) thread_.join();
}

bool UploadWorker::Queue(const std::string& piecePath) {
  std::string hostPrefix;
  {
    platform::LockGuard guard(mutex_);
    if (!accepting_) return false;
    hostPrefix = hostPrefix_;
  }
  PieceKey key;
  if (!KeyForPiece(hostPrefix, piecePath, &key)) return false;
  std::uint64_t size = 0;
  for (const platform::DirEntry& entry :
       platform::ListDirectory(piecePath.substr(0, piecePath.rfind('\\')))) {
    if (piecePath.substr(piecePath.rfind('\\') + 1) == entry.name) size = entry.size;
  }
  if (!queue_.Add(piecePath, key.key, key.day, size)) {
    persistence::TheSystemLog().LogSystem(persistence::LOG_ERROR, "Offsite Copy: Cannot Queue %s",
                                          piecePath.c_str());
    return false;
  }
  {
    platform::LockGuard guard(mutex_);
    woken_ = true;
  }
  wake_.NotifyAll();
  return true;
}

bool UploadWorker::Enabled() {
  platform::LockGuard guard(mutex_);
  return accepting_;
}

void UploadWorker::Run() {
  // Drives missed by an earlier run are looked at anew.
  absentRoots_.clear();
  if (!AbsentBackupRoots(databasePath_).empty()) KeepAbsentRoots();
  // What an earlier run (killed, perhaps) waited for is not waiting now.
  persistence::SaveParam(databasePath_, kWaiting, "");
  bool woken = true;
  while (true) {
    {
      platform::LockGuard guard(mutex_);
      if (stop_) return;
    }
    const long long now = Now();
    Follow(now, woken);
    woken = false;
    if (client_) {
      if (const std::optional<QueuedPiece> piece =
              queue_.NextDue(now, now + timing_.maxRetrySeconds)) {
        Handle(*piece);
        continue;
      }
      if (active_.retentionDays > 0 && now >= nextRetention_) {
        nextRetention_ = now + timing_.retentionCheckSeconds;
        ApplyRetention(*client_, queue_, active_.hostPrefix, active_.retentionDays, Today());
        // The error kept was about a piece retention took from the queue.
        if (!errorKey_.empty() && !queue_.Pending(errorKey_)) {
          persistence::SaveParam(databasePath_, kLastError, "");
          errorKept_ = false;
          errorKey_.clear();
          lastLogged_.reset();
        }
      }
    }
    buffers_.Release();  // nothing due: the memory goes back while idle
    platform::UniqueLock lock(mutex_);
    wake_.WaitFor(lock, std::chrono::seconds(IdleSeconds(now)),
                  [this]() REQUIRES(mutex_) { return stop_ || woken_; });
    woken_ = false;
    woken = true;
  }
}

void UploadWorker::Apply(const OffsiteConfig& config) {
  active_ = config;
  active_.enabled = config.enabled && ConfigProblem(config).empty();
  client_.reset();
  if (active_.enabled) {
    client_ = std::make_unique<S3Client>(active_.Endpoint());
    client_->SetSendLimit(timing_.maxBytesPerSecond);
    client_->SetCancel(&cancel_);
    client_->SetTimeouts(timing_.requests);
    client_->SetWaitReport([waiting = waiting_](const std::string& request, bool waits) {
      waiting->Report(request, waits);
    });
  }
  lastLogged_.reset();
  nextRetention_ = 0;
  platform::LockGuard guard(mutex_);
  accepting_ = active_.enabled;
  hostPrefix_ = active_.hostPrefix;
}

void UploadWorker::Follow(long long now, bool woken) {
  if (!woken && now < nextFollow_) return;
  nextFollow_ = now + timing_.configCheckSeconds;
  const std::string stamp = OffsiteConfigStamp(databasePath_);
  if (stamp != configStamp_) {
    configStamp_ = stamp;
    OffsiteConfig config;
    std::string problem;
    if (!LoadOffsiteConfig(databasePath_, &config, &problem)) config.enabled = false;
    if (config.enabled) problem = ConfigProblem(config);
    const bool elsewhere = !config.enabled || !problem.empty() ||
                           config.endpoint != active_.endpoint || config.bucket != active_.bucket ||
                           config.hostPrefix != active_.hostPrefix;
    if (client_ && elsewhere) AbortRecordedUploads();
    Apply(config);
    // What failed with the old configuration is no longer the news.
    persistence::SaveParam(databasePath_, kLastError, "");
    errorKept_ = false;
    errorKey_.clear();
    if (active_.enabled) {
      queue_.RetryAllNow();
      persistence::TheSystemLog().LogSystem(
          persistence::LOG_INFO, "Offsite Copy Configuration Changed: To %s/%s/%s",
          active_.endpoint.c_str(), active_.bucket.c_str(), active_.hostPrefix.c_str());
    } else {
      persistence::TheSystemLog().LogSystem(persistence::LOG_INFO,
                                            "Offsite Copy Configuration Changed: Off%s%s",
                                            problem.empty() ? "" : ", ", problem.c_str());
    }
  }
  const std::set<std::string> absent = absentRoots_;
  for (const std::string& root : absent) {
    if (platform::DirectoryExists(root)) NoteDriveBack(root);
  }
}

long long UploadWorker::IdleSeconds(long long now) {
  const long long most = std::clamp<long long>(timing_.configCheckSeconds, 1, kIdlePollSeconds);
  const std::optional<long long> next =
      client_ ? queue_.SecondsToNextDue(now, now + timing_.maxRetrySeconds)
              : std::optional<long long>();
  return std::clamp<long long>(next ? *next : most, 1, most);
}

void UploadWorker::Handle(const QueuedPiece& piece) {
  const CopyResult result =
      CopyPiece(*client_, queue_, piece, timing_, storage::ListedSha256(piece.path), &buffers_);
  // Cut short by Stop: not an attempt that failed.
  if (cancel_ && result.kind == CopyResult::Kind::kRetry) return;
  const std::string root = BackupRootOf(piece.path);
  if (result.kind != CopyResult::Kind::kDriveAbsent && absentRoots_.count(root) != 0)
    NoteDriveBack(root);
  const int attempts = piece.attempts + 1;
  switch (result.kind) {
    case CopyResult::Kind::kCopied:
      ClearError();
      queue_.MarkCopied(piece.id, result.sha256);
      return;
    case CopyResult::Kind::kLocalGone:
      queue_.MarkLocalGone(piece.id, result.error);
      persistence::TheSystemLog().LogSystem(
          persistence::LOG_ERROR, "Offsite Copy: %s Gone Before It Was Copied", piece.path.c_str());
      return;
    case CopyResult::Kind::kDriveAbsent:
      queue_.MarkRetry(piece.id, attempts, Now() + RetryDelaySeconds(attempts, timing_),
                       result.error);
      if (absentRoots_.insert(root).second) {
        KeepAbsentRoots();
        persistence::TheSystemLog().LogSystem(
            persistence::LOG_ERROR, "Offsite Copy Waits For %s: Not There, Its Pieces Stay Queued",
            root.c_str());
      }
      return;
    case CopyResult::Kind::kRetry:
      queue_.MarkRetry(piece.id, attempts, Now() + RetryDelaySeconds(attempts, timing_),
                       result.error);
      NoteError(piece.key, result.error, result.outcome);
      return;
  }
}

void UploadWorker::NoteDriveBack(const std::string& root) {
  absentRoots_.erase(root);
  KeepAbsentRoots();
  queue_.RetryBelowNow(root);
  persistence::TheSystemLog().LogSystem(persistence::LOG_INFO, "Offsite Copy: %s Is Back",
                                        root.c_str());
}

void UploadWorker::KeepAbsentRoots() {
  std::string roots;
  for (const std::string& root : absentRoots_) roots += root + "\n";
  persistence::SaveParam(databasePath_, kAbsentRoots, roots);
}

void UploadWorker::AbortRecordedUploads() {
  for (const QueuedPiece& piece : queue_.RecordedUploads()) {
    const S3Result abort = client_->AbortMultipart(piece.key, piece.uploadId);
    if (abort.Ok() || abort.outcome == S3Outcome::kNotFound) {
      queue_.SetUploadId(piece.id, "");
    } else {
      persistence::TheSystemLog().LogSystem(
          persistence::LOG_ERROR, "Offsite Copy: Upload Of %s Left In %s/%s: %s", piece.key.c_str(),
          active_.endpoint.c_str(), active_.bucket.c_str(), abort.Describe().c_str());
    }
  }
}

void UploadWorker::NoteError(const std::string& key, const std::string& cause, S3Outcome outcome) {
  const std::string error = key + ": " + cause;
  errorKey_ = key;
  std::string line;
  if (outcome == S3Outcome::kCredentials) {
    line =
        "Offsite Copy Refused: the store does not accept the access key and secret (" + error + ")";
  } else if (outcome == S3Outcome::kClockSkew) {
    line = "Offsite Copy Refused: the host's clock and the store's differ (" + error + ")";
  } else if (outcome == S3Outcome::kDenied) {
    line = "Offsite Copy Refused: the store denies the request (" + error + ")";
  } else if (outcome == S3Outcome::kNoBucket) {
    line = "Offsite Copy Refused: bucket " + active_.bucket + " does not exist (" + error + ")";
  } else {
    line = "Offsite Copy Failed, Will Retry: " + error;
  }
  persistence::SaveParam(databasePath_, kLastError, line);
  errorKept_ = true;
  TellHook(true, line);
  // One line per kind of trouble, not one per retry.
  if (lastLogged_ == outcome) return;
  lastLogged_ = outcome;
  persistence::TheSystemLog().LogSystem(persistence::LOG_ERROR, "%s", line.c_str());
}

void UploadWorker::ClearError() {
  if (!errorKept_) return;
  errorKept_ = false;
  errorKey_.clear();
  persistence::SaveParam(databasePath_, kLastError, "");
  TellHook(false, "");
  if (lastLogged_)
    persistence::TheSystemLog().LogSystem(persistence::LOG_INFO, "Offsite Copy Resumed");
  lastLogged_.reset();
}

}  // namespace offsite
