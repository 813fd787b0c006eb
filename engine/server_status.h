// What each server is doing right now, for operators: kept up to date by the
// servers and their workers, written as status.json (and, when configured, a
// Prometheus text file) by the manager's tick.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/sync.h"

namespace engine {

struct ServerStatus {
  std::string server;
  bool loggedIn = false;
  bool backingUp = false;
  std::string day;  // YYYY-MM-DD of the pass, empty before the first
  int channel = 0;  // counted from 1; 0 = none; of the oldest piece in flight
  std::string channelName;
  // The pieces being downloaded, oldest first, joined by ", "; the last one
  // between pieces.
  std::string piece;
  int piecesInFlight = 0;
  std::uint64_t pieceBytes = 0;  // of the pieces since none was in flight
  int percent = 0;               // of the oldest piece in flight
  double bytesPerSecond = 0;     // of every piece in flight
  std::uint64_t totalBytes = 0;  // every piece since the engine started
  int piecesDone = 0;
  int piecesFailed = 0;
  std::string lastError;
  std::int64_t updated = 0;      // seconds since the epoch
  std::int64_t nextAttempt = 0;  // of the next login, while not logged in; 0: none planned
};

// The rate is measured over windows of at least two seconds, from each
// piece's start; a piece that ends before its first window is measured
// from its start to its last byte. It stays as measured until the next
// measure or the pass's end, so a pass of short pieces shows their rate.
class StatusBoard {
 public:
  using ClockSource = std::function<std::chrono::steady_clock::time_point()>;
  // clock: for the rate; tests hand in their own.
  explicit StatusBoard(ClockSource clock = std::chrono::steady_clock::now)
      : clock_(std::move(clock)) {}
  // The one board of the engine library.
  static StatusBoard& Instance();

  void SetLoggedIn(const std::string& server, bool loggedIn, const std::string& error);
  void BeginPass(const std::string& server, const std::string& day);
  void EndPass(const std::string& server, const std::string& outcome, bool failed);
  // A server downloads several pieces at once: each is in flight from its
  // BeginPiece to its EndPiece (judged) or LeavePiece (stopped, refused).
  void BeginPiece(const std::string& server, int channel, const std::string& channelName,
                  const std::string& piece);
  void AddBytes(const std::string& server, std::uint64_t bytes);
  // A piece is named by its channel and name: channels record the same hours.
  void SetPercent(const std::string& server, int channel, const std::string& piece, int percent);
  void EndPiece(const std::string& server, int channel, const std::string& piece, bool complete);
  void LeavePiece(const std::string& server, int channel, const std::string& piece);
  void Forget(const std::string& server);
  // When the next reconnect pass runs (seconds since the epoch; 0: never).
  void SetNextReconnect(std::int64_t at);

  std::vector<ServerStatus> Snapshot() const;

 private:
  struct InFlight {
    int channel = 0;
    std::string channelName;
    std::string piece;
    int percent = 0;
  };
  struct Entry {
    ServerStatus status;
    std::vector<InFlight> inFlight;
    std::chrono::steady_clock::time_point rateStart{};
    std::chrono::steady_clock::time_point lastBytes{};
    std::uint64_t rateBytes = 0;
    // A window filled since none was in flight.
    bool measuredThisRun = false;
  };
  Entry& At(const std::string& server) REQUIRES(mutex_);
  // True when the piece was in flight.
  static bool Remove(Entry& entry, int channel, const std::string& piece);
  // The status's piece fields from what is in flight.
  static void ShowInFlight(Entry& entry);

  const ClockSource clock_;
  mutable platform::Mutex mutex_;
  std::map<std::string, Entry> entries_ GUARDED_BY(mutex_);
  std::int64_t nextReconnect_ GUARDED_BY(mutex_) = 0;
};

// status.json: {"updated": T, "servers": [{...}, ...]}; beside each code its
// plain words (state_text, last_error_text), the days behind and the next
// login attempt.
std::string StatusJson(const std::vector<ServerStatus>& servers, std::int64_t now);
// The same as Prometheus text-format gauges and counters.
std::string StatusPrometheus(const std::vector<ServerStatus>& servers, std::int64_t now);

// Writes the board's files at most once a second; a temporary file renamed
// over the old one, so a reader never sees half a file.
class StatusWriter {
 public:
  // jsonPath: status.json in the program folder; metricsPath: empty for none.
  // Host paths.
  void Configure(const std::string& jsonPath, const std::string& metricsPath);
  // Writes when a second has passed since the last write. false when a file
  // could not be written.
  bool WriteDue(const StatusBoard& board);

 private:
  platform::Mutex mutex_;
  std::string jsonPath_ GUARDED_BY(mutex_);
  std::string metricsPath_ GUARDED_BY(mutex_);
  std::chrono::steady_clock::time_point last_ GUARDED_BY(mutex_){};
  bool written_ GUARDED_BY(mutex_) = false;
};

StatusWriter& TheStatusWriter();

}  // namespace engine
