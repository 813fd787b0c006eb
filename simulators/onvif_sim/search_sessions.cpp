/*
 * Keeps finished search results under generated tokens and hands them out page by page from a
 * stored cursor. Each public call takes the mutex and drops expired searches first, so an expired
 * token behaves like an unknown one. Callers supply the time and must use one clock throughout.
 */
#include "simulators/onvif_sim/search_sessions.h"

#include <algorithm>

namespace onvif_sim {

std::optional<std::string> SearchSessions::Start(SearchKind kind, std::vector<std::string> results,
                                                 std::int64_t keepAliveSeconds, std::int64_t now) {
  platform::LockGuard lock(mutex_);
  Expire(now);
  if (searches_.size() >= kMaxSearches) return std::nullopt;
  const std::string token = "Search" + std::to_string(++counter_);
  searches_[token] = Search{kind, std::move(results), 0, keepAliveSeconds, now + keepAliveSeconds};
  return token;
}

std::optional<SearchSessions::Page> SearchSessions::Next(const std::string& token, SearchKind kind,
                                                         std::size_t maxResults, std::int64_t now) {
  platform::LockGuard lock(mutex_);
  Expire(now);
  const auto it = searches_.find(token);
  if (it == searches_.end() || it->second.kind != kind) return std::nullopt;
  auto& s = it->second;
  s.expires = now + s.keepAlive;
  Page page;
  // The cursor never passes results.size(), so the subtraction cannot wrap. Five results read two
  // at a time give pages of 2, 2 and 1.
  const std::size_t n = std::min(maxResults, s.results.size() - s.next);
  page.results.assign(s.results.begin() + static_cast<std::ptrdiff_t>(s.next),
                      s.results.begin() + static_cast<std::ptrdiff_t>(s.next + n));
  s.next += n;
  page.complete = s.next == s.results.size();
  return page;
}

bool SearchSessions::End(const std::string& token, std::int64_t now) {
  platform::LockGuard lock(mutex_);
  Expire(now);
  return searches_.erase(token) == 1;
}

std::size_t SearchSessions::Open(std::int64_t now) {
  platform::LockGuard lock(mutex_);
  Expire(now);
  return searches_.size();
}

void SearchSessions::Expire(std::int64_t now) {
  for (auto it = searches_.begin(); it != searches_.end();) {
    // Opened at 100 with 60 seconds, a search still answers at 160 and is gone at 161.
    it = it->second.expires < now ? searches_.erase(it) : std::next(it);
  }
}

}  // namespace onvif_sim
