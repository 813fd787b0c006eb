// The console's logged-in sessions: a random token in a cookie names one,
// and a second random token, sent back in a header, proves that a
// state-changing request comes from the console's own page. Only a hash of
// each session token is kept, so that the table's lookups say nothing of
// the tokens. Safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sync.h"

namespace web {

using SteadyTime = std::chrono::steady_clock::time_point;

// Tests shrink them.
struct SessionLimits {
  std::chrono::seconds idle{30 * 60};        // unused this long: ended
  std::chrono::seconds lifetime{12 * 3600};  // however used: ended
  std::size_t most = 1024;                   // the oldest goes first beyond this
};

// 64 lowercase hexadecimal digits.
constexpr std::size_t kTokenLength = 64;
bool IsTokenText(std::string_view text);

struct Session {
  std::string token;  // for the cookie; kept only as a hash
  std::string csrf;   // for the X-CSRF-Token header of actions
  std::string account;
};

class SessionTable {
 public:
  explicit SessionTable(SessionLimits limits = {}) : limits_(limits) {}

  Session Create(const std::string& account, SteadyTime now) EXCLUDES(lock_);
  // The session of a token while it lasts; each use moves its idle end.
  std::optional<Session> Find(std::string_view token, SteadyTime now) EXCLUDES(lock_);
  void End(std::string_view token) EXCLUDES(lock_);
  // Every session of an account that is gone.
  void EndAccount(const std::string& account) EXCLUDES(lock_);

  const SessionLimits& Limits() const { return limits_; }

 private:
  struct Entry {
    std::string csrf;
    std::string account;
    SteadyTime created;
    SteadyTime used;
  };
  bool Expired(const Entry& entry, SteadyTime now) const;

  const SessionLimits limits_;
  platform::Mutex lock_;
  std::map<std::string, Entry> byHash_ GUARDED_BY(lock_);
};

// True when the header's token is the session's, compared in constant time.
bool CsrfMatches(std::string_view expected, std::string_view given);

}  // namespace web
