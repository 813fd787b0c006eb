// Where the engine writes its events: one finished entry per call to a sink
// handed in with the engine's environment. The system's sink is the
// module's system log; tests capture the entries.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <utility>

#include "persistence/system_log.h"

namespace engine {

using persistence::LOG_ERROR;
using persistence::LOG_INFO;
using persistence::LOG_NOTE;
using persistence::LOG_WARING;

struct LogEntry {
  bool serverEvent = false;  // false: an event of the engine itself
  int level = LOG_INFO;
  std::string server;
  std::string channel;
  std::string text;
};

using LogSink = std::function<void(const LogEntry& entry)>;

class EngineLog {
 public:
  explicit EngineLog(LogSink sink) : sink_(std::move(sink)) {}

  // An event of the engine itself, without server or channel.
  void System(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
  // An event of one server (and channel; "" for none). A null server or
  // channel counts as empty.
  void Server(int level, const char* server, const char* channel, const char* fmt, ...) const
      __attribute__((format(printf, 5, 6)));

 private:
  void Write(bool serverEvent, int level, const char* server, const char* channel, const char* fmt,
             va_list args) const __attribute__((format(printf, 6, 0)));

  LogSink sink_;
};

// The module's system log (persistence::TheSystemLog()).
LogSink SystemLogSink();

}  // namespace engine
