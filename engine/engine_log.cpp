/*
 * Formats engine events into finished entries for the sink. System and Server only gather their
 * arguments for Write; SystemLogSink forwards entries to the module's log.
 */
#include "engine/engine_log.h"

#include <cstdio>

namespace engine {

void EngineLog::System(int level, const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  Write(false, level, "", "", fmt, args);
  va_end(args);
}

void EngineLog::Server(int level, const char* server, const char* channel, const char* fmt,
                       ...) const {
  va_list args;
  va_start(args, fmt);
  Write(true, level, server, channel, fmt, args);
  va_end(args);
}

void EngineLog::Write(bool serverEvent, int level, const char* server, const char* channel,
                      const char* fmt, va_list args) const {
  if (!sink_) return;
  // Measuring uses up a va_list, so it gets a copy and args stays fresh for the real formatting.
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (length < 0) return;
  LogEntry entry;
  entry.serverEvent = serverEvent;
  entry.level = level;
  entry.server = server ? server : "";
  entry.channel = channel ? channel : "";
  // One extra char for the terminating NUL: "abc" has length 3 and needs 4; the resize below drops
  // it again.
  entry.text.resize(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(entry.text.data(), entry.text.size(), fmt, args);
  entry.text.resize(static_cast<std::size_t>(length));
  sink_(entry);
}

LogSink SystemLogSink() {
  return [](const LogEntry& entry) {
    persistence::SystemLog& log = persistence::TheSystemLog();
    if (entry.serverEvent) {
      // Passed through "%s" because a percent sign in the finished text would otherwise be read as
      // a conversion.
      log.LogServer(entry.level, entry.server.c_str(), entry.channel.c_str(), "%s",
                    entry.text.c_str());
    } else {
      log.LogSystem(entry.level, "%s", entry.text.c_str());
    }
  };
}

}  // namespace engine
