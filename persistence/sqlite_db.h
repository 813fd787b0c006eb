// A thin object layer over the SQLite C interface. Every failure travels as
// SqliteException; the layer never logs and has no locks of its own (one
// thread at a time per connection).
#pragma once

#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace persistence {

// Code of the errors raised by the layer itself.
constexpr int kDbLayerError = 1000;

// The only exception type of the layer. Its message reads
// "<code name>[<code>]: <detail>", e.g. "DBLAYER_ERROR[1000]: Database not open".
class SqliteException {
 public:
  // detail may be null (prints as empty). With freeDetail the detail is a
  // text allocated by SQLite and is freed here.
  SqliteException(int code, const char* detail, bool freeDetail = false);
  SqliteException(const SqliteException& other);
  SqliteException& operator=(const SqliteException& other);
  virtual ~SqliteException();

  int errorCode() const { return code_; }
  const char* errorMessage() const { return message_ ? message_ : ""; }

  // "SQLITE_BUSY" for 5, "DBLAYER_ERROR" for 1000, "UNKNOWN_ERROR" otherwise.
  static const char* codeName(int code);

 private:
  int code_;
  char* message_;  // from SQLite's formatter
};

// A SELECT positioned on its current row.
class SqliteQuery {
 public:
  SqliteQuery() = default;
  SqliteQuery(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownsStatement = true);
  SqliteQuery(SqliteQuery&& other) noexcept;
  SqliteQuery& operator=(SqliteQuery&& other) noexcept;
  SqliteQuery(const SqliteQuery&) = delete;
  SqliteQuery& operator=(const SqliteQuery&) = delete;
  virtual ~SqliteQuery();

  int fieldCount() const;
  // Null for SQL NULL.
  const char* fieldText(int index) const;
  const char* fieldText(const char* name) const;
  int fieldIndex(const char* name) const;  // exact, case-sensitive
  int fieldType(int index) const;          // SQLITE_INTEGER ... SQLITE_NULL (5)
  const char* fieldTextOr(int index, const char* fallback) const;
  const char* fieldTextOr(const char* name, const char* fallback) const;

  bool eof() const;
  void nextRow();
  void finalize();

 private:
  void checkStatement() const;
  void checkIndex(int index) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  bool eof_ = true;
  int columnCount_ = 0;
  bool ownsStatement_ = false;
};

// One connection. Operations that need it open throw 1000 "Database not open".
class SqliteDb {
 public:
  static constexpr int kDefaultBusyTimeoutMs = 60000;

  SqliteDb() = default;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  virtual ~SqliteDb();

  // path is UTF-8 (see ToDatabasePath).
  void open(const char* path);
  // An existing database, read only: nothing is created, rolled back or
  // written, also when the file is damaged.
  void openReadOnly(const char* path);
  // An existing database, read and write, nothing created; a journal left
  // by a writer that died is rolled back on the first read.
  void openExisting(const char* path);
  int close();  // never throws; 0 when nothing was open
  bool isOpen() const { return opened_; }
  void setBusyTimeout(int milliseconds);

  bool tableExists(const char* table);
  // For statements without rows; returns the number of changed rows.
  int execute(const char* sql);
  sqlite3_stmt* prepare(const char* sql);
  SqliteQuery query(const char* sql);
  int queryInt(const char* sql);

 private:
  void checkOpen() const;
  void openHandle(int rc);  // the result of sqlite3_open*

  sqlite3* handle_ = nullptr;
  int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
  bool opened_ = false;
};

// SQL text built with SQLite's formatter, so %Q and %q are available: every
// outside text reaches a statement through one of them.
class SqliteText {
 public:
  SqliteText() = default;
  SqliteText(const SqliteText&) = delete;
  SqliteText& operator=(const SqliteText&) = delete;
  ~SqliteText();

  // SQLite's conversions (%Q, %q, %w) are beyond the compiler's format check.
  const char* format(const char* fmt, ...);
  const char* text() const { return text_; }

 private:
  char* text_ = nullptr;
};

// A Windows-form path in the system code page (ProgramFolder + "\\logdata")
// as the UTF-8 host path SQLite opens.
std::string ToDatabasePath(std::string_view systemPath);

}  // namespace persistence
