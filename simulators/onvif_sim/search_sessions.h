// The searches a client has started with FindRecordings or FindEvents: their
// results, computed when the search starts, handed out page by page until
// the client ends the search or stops keeping it alive.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sync.h"

namespace onvif_sim {

enum class SearchKind { kRecordings, kEvents };

class SearchSessions {
 public:
  // More open searches than this are refused, so clients cannot grow the
  // device's memory without bound.
  static constexpr std::size_t kMaxSearches = 16;

  // Stores the results (XML fragments) and returns the new search token;
  // nullopt when too many searches are open.
  std::optional<std::string> Start(SearchKind kind, std::vector<std::string> results,
                                   std::int64_t keepAliveSeconds, std::int64_t now);

  struct Page {
    std::vector<std::string> results;
    bool complete = false;  // nothing is left after this page
  };
  // The next at most maxResults results; nullopt for an unknown or expired
  // token or one of another kind. Each call keeps the search alive.
  std::optional<Page> Next(const std::string& token, SearchKind kind, std::size_t maxResults,
                           std::int64_t now);
  // Forgets the search; false for an unknown or expired token.
  bool End(const std::string& token, std::int64_t now);

  std::size_t Open(std::int64_t now);

 private:
  struct Search {
    SearchKind kind;
    std::vector<std::string> results;
    std::size_t next = 0;
    std::int64_t keepAlive = 0;
    std::int64_t expires = 0;
  };
  void Expire(std::int64_t now) REQUIRES(mutex_);

  platform::Mutex mutex_;
  std::map<std::string, Search> searches_ GUARDED_BY(mutex_);
  std::uint64_t counter_ GUARDED_BY(mutex_) = 0;
};

}  // namespace onvif_sim
