#include "persistence/system_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/debug_output.h"
#include "platform/ini_file.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "platform/printable_text.h"
#include "platform/private_file.h"
#include "platform/program_folder.h"
#include "platform/sync.h"

namespace persistence {

namespace {

constexpr const char* kCreateLogTable =
    "create table %s(indexno INTEGER PRIMARY KEY, logtime char(255), emSysType int, emType int, "
    "lpszSvr char(255), szChannel char(255), lpszStr char(255))";

constexpr int kSystemEvent = 1;
constexpr int kServerEvent = 0;

const char* OrEmpty(const char* text) {
  return text ? text : "";
}

}  // namespace

const char* LogLevelWord(int level) {
  switch (level) {
    case LOG_INFO:
      return "INFO:";
    case LOG_WARING:
      return "WARING:";
    case LOG_ERROR:
      return "ERROR:";
    case LOG_NOTE:
      return "NOTE:";
    default:
      return "";
  }
}

SystemLog::~SystemLog() {
  Close();
  if (textFile_ >= 0) close(textFile_);
}

void SystemLog::Open(std::string_view textLogPath, std::string_view settingsPath) {
  platform::LockGuard guard(lock_);
  toFile_ = platform::GetPrivateProfileInt("LogFile", "ToFile", 0, settingsPath);
  overrideFile_ = platform::GetPrivateProfileInt("LogFile", "Override", 1, settingsPath);
  OpenDatabase();
  if (toFile_ != 0) OpenTextFile(textLogPath);
}

void SystemLog::OpenDatabase() {
  cursor_.valid = false;
  try {
    db_.open(ToDatabasePath(platform::SystemLogPath()).c_str());
  } catch (const SqliteException&) {
    return;  // the log goes on without its table
  }
  try {
    // A write-ahead log without a sync per entry: a crash of the process
    // loses no committed entry, only a power cut may lose the last few, and
    // the file stays consistent either way.
    db_.execute("PRAGMA journal_mode=WAL;");
    db_.execute("PRAGMA synchronous=NORMAL;");
  } catch (const SqliteException&) {
  }
  try {
    if (!db_.tableExists("systemlog")) {
      SqliteText sql;
      db_.execute(sql.format(kCreateLogTable, "systemlog"));
      db_.tableExists("systemlog");
    }
  } catch (const SqliteException&) {
  }
}

void SystemLog::OpenTextFile(std::string_view textLogPath) {
  if (textFile_ >= 0) close(textFile_);
  textFile_ = platform::OpenPrivateFile(platform::MapPath(textLogPath), overrideFile_ != 0);
  if (textFile_ < 0) return;
  struct stat st;
  if (fstat(textFile_, &st) == 0 && st.st_size > 0) {
    static constexpr char kMarker[] = "\r\n\r\n\r\nNEW WRITE BEGIN\r\n";
    if (lseek(textFile_, 0, SEEK_END) >= 0) {
      const ssize_t written = write(textFile_, kMarker, sizeof(kMarker) - 1);
      (void)written;  // the text log never fails its caller
    }
  }
}

void SystemLog::Close() {
  platform::LockGuard guard(lock_);
  cursor_.valid = false;
  db_.close();
}

bool SystemLog::IsDatabaseOpen() {
  platform::LockGuard guard(lock_);
  return db_.isOpen();
}

int SystemLog::VLog(int sysType, int level, const char* server, const char* channel,
                    const char* fmt, va_list args) {
  if (!fmt) fmt = "";
  char message[kMaxMessage + 1];
  const int length = std::vsnprintf(message, sizeof(message), fmt, args);
  if (length < 0 || length > kMaxMessage) return -1;
  Write(sysType, level, OrEmpty(server), OrEmpty(channel), message);
  return 0;
}

int SystemLog::LogSystem(int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int result = VLog(kSystemEvent, level, "", "", fmt, args);
  va_end(args);
  return result;
}

int SystemLog::LogServer(int level, const char* server, const char* channel, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int result = VLog(kServerEvent, level, server, channel, fmt, args);
  va_end(args);
  return result;
}

int SystemLog::Log(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int result = VLog(kSystemEvent, LOG_INFO, "", "", fmt, args);
  va_end(args);
  return result;
}

void SystemLog::Write(int sysType, int level, const char* server, const char* channel,
                      const char* message) {
  platform::LockGuard guard(lock_);
  platform::SYSTEMTIME st{};
  platform::GetLocalTime(&st);
  char timeText[64];
  std::snprintf(timeText, sizeof(timeText), "%d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth,
                st.wDay, st.wHour, st.wMinute, st.wSecond);

  // Recorder texts (channel names, messages that quote them) reach a
  // terminal here: escaped, no control byte acts and no CR or LF starts a
  // line of its own. The row keeps them as they came; its readers escape.
  const std::string prefix = "|" + std::string(timeText) + "|" + LogLevelWord(level) + " " +
                             platform::PrintableText(server) + "[" +
                             platform::PrintableText(channel) + "] :";
  platform::OutputDebugString(prefix);
  platform::OutputDebugString(platform::PrintableText(message));
  platform::OutputDebugString("\r\n");

  if (!db_.isOpen()) return;
  try {
    SqliteText sql;
    db_.execute(sql.format("insert into systemlog values(NULL,%Q,%d,%d,%Q,%Q,%Q)", timeText,
                           sysType, level, server, channel, message));
  } catch (const SqliteException&) {
  }
}

int SystemLog::QueryLogPage(const char* server, int offset, int count, std::vector<LogRow>* rows) {
  platform::LockGuard guard(lock_);
  if (!db_.isOpen()) return -1;
  try {
    // The next page of the listing the last call read starts after that
    // call's last row instead of skipping offset rows again, which would
    // make paging through a long log quadratic. Rows are only appended, so
    // both give the same rows.
    const bool resume = offset > 0 && cursor_.valid && cursor_.nextOffset == offset &&
                        cursor_.filtered == (server != nullptr) &&
                        (!server || cursor_.server == server);
    SqliteText sql;
    if (resume && server)
      sql.format(
          "select * from systemlog where indexno>%lld and lpszSvr=%Q order by indexno limit %d",
          cursor_.lastIndex, server, count);
    else if (resume)
      sql.format("select * from systemlog where indexno>%lld order by indexno limit %d",
                 cursor_.lastIndex, count);
    else if (server)
      sql.format("select * from systemlog where lpszSvr=%Q limit %d offset %d", server, count,
                 offset);
    else
      sql.format("select * from systemlog limit %d offset %d", count, offset);
    cursor_.valid = false;

    SqliteQuery q = db_.query(sql.text());
    const int indexColumn = q.fieldIndex("indexno");
    const int timeColumn = q.fieldIndex("logtime");
    const int serverColumn = q.fieldIndex("lpszSvr");
    const int channelColumn = q.fieldIndex("szChannel");
    const int messageColumn = q.fieldIndex("lpszStr");
    long long lastIndex = resume ? cursor_.lastIndex : 0;
    int read = 0;
    while (!q.eof()) {
      // The rows keep recorder text as it came; whoever shows a page gets
      // it escaped.
      rows->push_back(LogRow{platform::PrintableText(q.fieldTextOr(timeColumn, "")),
                             platform::PrintableText(q.fieldTextOr(serverColumn, "")),
                             platform::PrintableText(q.fieldTextOr(channelColumn, "")),
                             platform::PrintableText(q.fieldTextOr(messageColumn, ""))});
      lastIndex = std::atoll(q.fieldTextOr(indexColumn, "0"));
      ++read;
      q.nextRow();
    }
    q.finalize();
    if (offset >= 0 && (read > 0 || resume)) {
      cursor_.valid = true;
      cursor_.filtered = server != nullptr;
      cursor_.server = server ? server : "";
      cursor_.nextOffset = static_cast<long long>(offset) + read;
      cursor_.lastIndex = lastIndex;
    }
    return static_cast<int>(rows->size());
  } catch (const SqliteException&) {
    return -1;
  }
}

SystemLog& TheSystemLog() {
  static SystemLog log;
  return log;
}

namespace {
// Constructed when the library is loaded, as the engine expects.
[[maybe_unused]] SystemLog& g_constructAtLoad = TheSystemLog();
}  // namespace

}  // namespace persistence
