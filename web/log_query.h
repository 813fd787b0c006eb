// The system log as the console pages it: the log view's filters (server and
// channel by exact name, level, a time range) and a text search, newest
// first, paged by the rows' key so that rows logged meanwhile never shift a
// page.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace web {

struct LogFilter {
  std::string server;    // exact name; empty for every server
  std::string channel;   // exact name; empty for every channel
  int level = -1;        // 0..3, -1 for every level
  std::string from;      // "YYYY-MM-DD HH:MM:SS", inclusive; empty for no bound
  std::string to;        // inclusive; empty for no bound
  std::string text;      // part of the message; empty for any
  long long before = 0;  // only rows whose key is below; 0 for the newest
  int limit = 100;
};

constexpr int kMaxLogPage = 500;
constexpr std::size_t kMaxFilterText = 256;

// Reads a filter from query parameters (server, channel, level, from, to,
// q, before, limit); nullopt with *error for a value out of its range.
std::optional<LogFilter> ParseLogFilter(const std::multimap<std::string, std::string>& params,
                                        std::string* error);

struct LogEntry {
  long long key = 0;
  std::string time;
  int level = 0;
  std::string server;
  std::string channel;
  std::string message;
};

struct LogPage {
  std::vector<LogEntry> entries;  // newest first
  long long nextBefore = 0;       // the key to ask with for the next page; 0 at the end
};

// One page from the log database at databasePath (a host path), opened read
// only for the query; nullopt with *error when it cannot be read.
std::optional<LogPage> QueryLog(const std::string& databasePath, const LogFilter& filter,
                                std::string* error);

// {"entries": [...], "next": N}; texts escaped for a person's eyes.
std::string LogPageJson(const LogPage& page);

}  // namespace web
