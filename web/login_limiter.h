// Failed logins slow the next ones down: after a few failures from one peer
// address, or for one account, the next try must wait, twice as long after
// each further failure, up to a ceiling. A success clears the account's
// and the address's count. Safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/sync.h"
#include "web/sessions.h"

namespace web {

// Tests shrink them.
struct LoginLimits {
  int freeFailures = 5;               // after this many failures the tries wait
  std::chrono::seconds firstWait{1};  // the first of those waits
  std::chrono::seconds longestWait{15 * 60};
  std::size_t mostKeys = 4096;  // idle keys are forgotten beyond this
};

class LoginLimiter {
 public:
  explicit LoginLimiter(LoginLimits limits = {}) : limits_(limits) {}

  // How long a login from peer for account must still wait; zero: it may
  // be tried now.
  std::chrono::seconds WaitFor(const std::string& peer, const std::string& account, SteadyTime now)
      EXCLUDES(lock_);
  void Failed(const std::string& peer, const std::string& account, SteadyTime now) EXCLUDES(lock_);
  void Succeeded(const std::string& peer, const std::string& account) EXCLUDES(lock_);

 private:
  struct Failures {
    int failures = 0;
    SteadyTime until{};       // no try before this
    std::uint64_t noted = 0;  // of the last failure, counting all keys
  };
  std::chrono::seconds WaitOf(const std::string& key, SteadyTime now) const REQUIRES(lock_);
  void Note(const std::string& key, SteadyTime now) REQUIRES(lock_);

  const LoginLimits limits_;
  platform::Mutex lock_;
  std::map<std::string, Failures> counts_ GUARDED_BY(lock_);
  std::uint64_t failures_ GUARDED_BY(lock_) = 0;
};

}  // namespace web
