// The engine's event log: every event goes to the debugger output as one
// line and to a row of table systemlog in ProgramFolder\logdata, from which
// the log view pages entries. One instance per module (TheSystemLog()); all
// threads log through it.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/sqlite_db.h"
#include "platform/sync.h"

namespace persistence {

// The emType column; the word is the debugger line's prefix.
enum LogLevel {
  LOG_INFO = 0,    // "INFO:"
  LOG_WARING = 1,  // "WARING:"
  LOG_ERROR = 2,   // "ERROR:"
  LOG_NOTE = 3,    // "NOTE:"
};

// "INFO:", "WARING:", "ERROR:", "NOTE:"; empty for other values.
const char* LogLevelWord(int level);

// One entry as the log view shows it.
struct LogRow {
  std::string logtime;
  std::string lpszSvr;
  std::string szChannel;
  std::string lpszStr;
};

class SystemLog {
 public:
  // Longest message that is logged; longer ones are dropped with -1.
  static constexpr int kMaxMessage = 4096;

  SystemLog() = default;
  SystemLog(const SystemLog&) = delete;
  SystemLog& operator=(const SystemLog&) = delete;
  ~SystemLog();

  // Reads [LogFile] ToFile/Override from settingsPath, opens
  // ProgramFolder\logdata (creating systemlog) and, with ToFile, the text
  // log at textLogPath. Both paths are Windows-form. Never fails.
  void Open(std::string_view textLogPath, std::string_view settingsPath);
  void Close();

  // 0 when logged, -1 when the message exceeds kMaxMessage (nothing logged).
  // A null server, channel or format counts as empty text.
  int LogSystem(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  int LogServer(int level, const char* server, const char* channel, const char* fmt, ...)
      __attribute__((format(printf, 5, 6)));
  int Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int VLog(int sysType, int level, const char* server, const char* channel, const char* fmt,
           va_list args) __attribute__((format(printf, 6, 0)));

  // Appends up to count rows after offset rows (only server's rows when
  // server is non-null) to *rows, in insertion order; returns rows->size(),
  // or -1 when the database is not open or the query fails. The table keeps
  // texts as they were logged; the rows hold them escaped (PrintableText).
  int QueryLogPage(const char* server, int offset, int count, std::vector<LogRow>* rows);

  bool IsDatabaseOpen();
  int ToFile() const { return toFile_; }
  int OverrideFile() const { return overrideFile_; }

 private:
  void Write(int sysType, int level, const char* server, const char* channel, const char* message);
  void OpenDatabase() REQUIRES(lock_);
  void OpenTextFile(std::string_view textLogPath) REQUIRES(lock_);

  // Where the last page ended (QueryLogPage).
  struct PageCursor {
    bool valid = false;
    bool filtered = false;
    std::string server;
    long long nextOffset = 0;
    long long lastIndex = 0;
  };

  int toFile_ = 0;
  int overrideFile_ = 1;
  int textFile_ GUARDED_BY(lock_) = -1;  // the text log's descriptor, open from Open to destruction
  platform::CriticalSection lock_;
  SqliteDb db_ GUARDED_BY(lock_);
  PageCursor cursor_ GUARDED_BY(lock_);
};

// The module's one log, constructed when the library is loaded.
SystemLog& TheSystemLog();

}  // namespace persistence
