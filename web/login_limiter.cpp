#include "web/login_limiter.h"

#include <algorithm>
#include <tuple>

namespace web {

namespace {

// Peers and accounts apart, so that an account named like an address is
// counted on its own.
std::string PeerKey(const std::string& peer) {
  return "peer " + peer;
}
std::string AccountKey(const std::string& account) {
  return "account " + account;
}

}  // namespace

std::chrono::seconds LoginLimiter::WaitOf(const std::string& key, SteadyTime now) const {
  const auto found = counts_.find(key);
  if (found == counts_.end() || found->second.until <= now) return std::chrono::seconds{0};
  // Rounded up: a Retry-After of 0 would invite the try that is refused.
  return std::chrono::ceil<std::chrono::seconds>(found->second.until - now);
}

std::chrono::seconds LoginLimiter::WaitFor(const std::string& peer, const std::string& account,
                                           SteadyTime now) {
  platform::LockGuard guard(lock_);
  return std::max(WaitOf(PeerKey(peer), now), WaitOf(AccountKey(account), now));
}

void LoginLimiter::Note(const std::string& key, SteadyTime now) {
  if (counts_.size() >= limits_.mostKeys && !counts_.count(key)) {
    for (auto it = counts_.begin(); it != counts_.end();)
      it = it->second.until + limits_.longestWait <= now ? counts_.erase(it) : std::next(it);
    // Still full: the key whose wait ends first, of them the one that
    // failed longest ago, makes room.
    if (counts_.size() >= limits_.mostKeys)
      counts_.erase(std::min_element(counts_.begin(), counts_.end(), [](auto& a, auto& b) {
        return std::tie(a.second.until, a.second.noted) < std::tie(b.second.until, b.second.noted);
      }));
  }
  Failures& count = counts_[key];
  ++count.failures;
  count.noted = ++failures_;
  const int beyond = count.failures - limits_.freeFailures;
  if (beyond < 0) return;
  auto wait = limits_.firstWait;
  for (int i = 0; i < beyond && wait < limits_.longestWait; ++i) wait *= 2;
  count.until = now + std::min(wait, limits_.longestWait);
}

void LoginLimiter::Failed(const std::string& peer, const std::string& account, SteadyTime now) {
  platform::LockGuard guard(lock_);
  Note(PeerKey(peer), now);
  Note(AccountKey(account), now);
}

void LoginLimiter::Succeeded(const std::string& peer, const std::string& account) {
  platform::LockGuard guard(lock_);
  counts_.erase(PeerKey(peer));
  counts_.erase(AccountKey(account));
}

}  // namespace web
