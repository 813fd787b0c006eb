/*
 * Wraps the SQLite C interface so that a failed call surfaces as an exception that carries its own
 * copy of the error text. An open call first drops the previous connection, then checks the file
 * on disk, lets SQLite open it and ends in one shared step that either sets the busy timeout or
 * closes and throws. A query is prepared and stepped once before it is handed out, so the caller
 * reads the current row, advances and tests for the end in a plain loop. Query objects keep a bare
 * pointer to the connection, so they have to be finalized before it is closed.
 */
#include "persistence/sqlite_db.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/code_page.h"
#include "platform/paths.h"
#include "platform/private_file.h"

namespace persistence {

namespace {

char* DuplicateText(const char* text) {
  return text ? sqlite3_mprintf("%s", text) : nullptr;
}

// The database file and the companions SQLite keeps beside it are ours
// alone: never reached through a link, created 0640 whatever the umask (the
// companions take the database's mode from SQLite), and held to 0640 when an
// earlier start left them wider.
void PrepareDatabaseFile(const char* path) {
  if (path == nullptr) return;
  const std::string file = path;
  // An empty name, a name such as ":memory:" and a "file:" URI are not plain paths, so there is
  // nothing on disk to check here.
  if (file.empty() || file[0] == ':' || file.rfind("file:", 0) == 0) return;
  const int fd = platform::OpenPrivateFile(file, false);
  if (fd >= 0) {
    // SQLite opens the file by itself later; this descriptor served only to create or check it.
    close(fd);
  } else if (errno == ELOOP || errno == EINVAL) {
    throw SqliteException(
        SQLITE_CANTOPEN,
        (file + (errno == ELOOP ? " is a symbolic link" : " is not a regular file")).c_str());
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (!platform::RestrictPrivateFile(file + suffix))
      throw SqliteException(SQLITE_CANTOPEN,
                            (file + suffix + " is a symbolic link or not a regular file").c_str());
  }
}

}  // namespace

// ---- SqliteException ------------------------------------------------------

SqliteException::SqliteException(int code, const char* detail, bool freeDetail) : code_(code) {
  // The detail is copied into the message here, which is why it can be freed just below and why
  // callers may pass sqlite3_errmsg text that the next SQLite call overwrites. Code 5 without a
  // detail gives "SQLITE_BUSY[5]: ".
  message_ = sqlite3_mprintf("%s[%d]: %s", codeName(code), code, detail ? detail : "");
  if (freeDetail && detail) sqlite3_free(const_cast<char*>(detail));
}

SqliteException::SqliteException(const SqliteException& other)
    : code_(other.code_), message_(DuplicateText(other.message_)) {}

SqliteException& SqliteException::operator=(const SqliteException& other) {
  if (this != &other) {
    // Copied before the old text is released. Each object owns its own message, so both
    // destructors can free theirs.
    char* copy = DuplicateText(other.message_);
    sqlite3_free(message_);
    message_ = copy;
    code_ = other.code_;
  }
  return *this;
}

SqliteException::~SqliteException() {
  sqlite3_free(message_);
}

const char* SqliteException::codeName(int code) {
  switch (code) {
    case 0:
      return "SQLITE_OK";
    case 1:
      return "SQLITE_ERROR";
    case 2:
      return "SQLITE_INTERNAL";
    case 3:
      return "SQLITE_PERM";
    case 4:
      return "SQLITE_ABORT";
    case 5:
      return "SQLITE_BUSY";
    case 6:
      return "SQLITE_LOCKED";
    case 7:
      return "SQLITE_NOMEM";
    case 8:
      return "SQLITE_READONLY";
    case 9:
      return "SQLITE_INTERRUPT";
    case 10:
      return "SQLITE_IOERR";
    case 11:
      return "SQLITE_CORRUPT";
    case 12:
      return "SQLITE_NOTFOUND";
    case 13:
      return "SQLITE_FULL";
    case 14:
      return "SQLITE_CANTOPEN";
    case 15:
      return "SQLITE_PROTOCOL";
    case 16:
      return "SQLITE_EMPTY";
    case 17:
      return "SQLITE_SCHEMA";
    case 18:
      return "SQLITE_TOOBIG";
    case 19:
      return "SQLITE_CONSTRAINT";
    case 20:
      return "SQLITE_MISMATCH";
    case 21:
      return "SQLITE_MISUSE";
    case 22:
      return "SQLITE_NOLFS";
    case 23:
      return "SQLITE_AUTH";
    case 24:
      return "SQLITE_FORMAT";
    case 25:
      return "SQLITE_RANGE";
    case 100:
      return "SQLITE_ROW";
    case 101:
      return "SQLITE_DONE";
    case kDbLayerError:
      return "DBLAYER_ERROR";
    default:
      return "UNKNOWN_ERROR";
  }
}

// ---- SqliteQuery ----------------------------------------------------------

SqliteQuery::SqliteQuery(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownsStatement)
    : db_(db),
      statement_(statement),
      eof_(eof),
      columnCount_(statement ? sqlite3_column_count(statement) : 0),
      ownsStatement_(ownsStatement) {}

// The source is left with no statement, at its end and without ownership: its destructor frees
// nothing, and reading it throws 1000.
SqliteQuery::SqliteQuery(SqliteQuery&& other) noexcept
    : db_(other.db_),
      statement_(std::exchange(other.statement_, nullptr)),
      eof_(std::exchange(other.eof_, true)),
      columnCount_(std::exchange(other.columnCount_, 0)),
      ownsStatement_(std::exchange(other.ownsStatement_, false)) {}

SqliteQuery& SqliteQuery::operator=(SqliteQuery&& other) noexcept {
  if (this != &other) {
    // finalize can throw, but this operator is noexcept, so an escaping exception would terminate
    // the process.
    try {
      finalize();
    } catch (const SqliteException&) {
    }
    db_ = other.db_;
    statement_ = std::exchange(other.statement_, nullptr);
    eof_ = std::exchange(other.eof_, true);
    columnCount_ = std::exchange(other.columnCount_, 0);
    ownsStatement_ = std::exchange(other.ownsStatement_, false);
  }
  return *this;
}

SqliteQuery::~SqliteQuery() {
  try {
    finalize();
  } catch (const SqliteException&) {
  }
}

void SqliteQuery::checkStatement() const {
  if (!statement_) throw SqliteException(kDbLayerError, "Null Virtual Machine pointer");
}

void SqliteQuery::checkIndex(int index) const {
  // With 0 columns the upper limit is -1, so every index is refused.
  if (index < 0 || index > columnCount_ - 1)
    throw SqliteException(kDbLayerError, "Invalid field index requested");
}

int SqliteQuery::fieldCount() const {
  checkStatement();
  return columnCount_;
}

// The text belongs to the statement and lasts only until the next nextRow or finalize; copy it to
// keep it longer.
const char* SqliteQuery::fieldText(int index) const {
  checkStatement();
  checkIndex(index);
  return reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
}

// A linear search in which the first of two equally named columns wins. In a loop over many rows,
// look the index up once beforehand.
int SqliteQuery::fieldIndex(const char* name) const {
  checkStatement();
  if (name) {
    for (int i = 0; i < columnCount_; ++i) {
      const char* column = sqlite3_column_name(statement_, i);
      if (column && std::strcmp(name, column) == 0) return i;
    }
  }
  throw SqliteException(kDbLayerError, "Invalid field name requested");
}

const char* SqliteQuery::fieldText(const char* name) const {
  const int index = fieldIndex(name);
  return reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
}

int SqliteQuery::fieldType(int index) const {
  checkStatement();
  checkIndex(index);
  return sqlite3_column_type(statement_, index);
}

const char* SqliteQuery::fieldTextOr(int index, const char* fallback) const {
  // The type is asked before the text, because SQLite leaves the type undefined once a read has
  // converted the value.
  if (fieldType(index) == SQLITE_NULL) return fallback;
  return fieldText(index);
}

const char* SqliteQuery::fieldTextOr(const char* name, const char* fallback) const {
  return fieldTextOr(fieldIndex(name), fallback);
}

bool SqliteQuery::eof() const {
  checkStatement();
  return eof_;
}

// Call it only while eof() is false: stepping a finished statement makes SQLite run it again from
// the start.
void SqliteQuery::nextRow() {
  checkStatement();
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_DONE) {
    eof_ = true;
  } else if (rc != SQLITE_ROW) {
    // Finalizing returns the error of the failed step. The pointer is cleared so that the
    // destructor does not finalize a second time, and later calls on this query throw 1000.
    const int code = sqlite3_finalize(statement_);
    statement_ = nullptr;
    throw SqliteException(code, sqlite3_errmsg(db_));
  }
}

// Calling it again does nothing. A statement that is not owned stays untouched and is left to its
// owner.
void SqliteQuery::finalize() {
  if (statement_ && ownsStatement_) {
    const int rc = sqlite3_finalize(statement_);
    statement_ = nullptr;
    if (rc != SQLITE_OK) throw SqliteException(rc, sqlite3_errmsg(db_));
  }
}

// ---- SqliteDb -------------------------------------------------------------

SqliteDb::~SqliteDb() {
  close();
}

void SqliteDb::open(const char* path) {
  close();
  PrepareDatabaseFile(path);
  // The argument is evaluated first, so handle_ is already set when openHandle looks at it.
  openHandle(sqlite3_open(path, &handle_));
}

void SqliteDb::openReadOnly(const char* path) {
  close();
  if (path != nullptr && !platform::RestrictPrivateFile(path))
    throw SqliteException(
        SQLITE_CANTOPEN, (std::string(path) + " is a symbolic link or not a regular file").c_str());
  openHandle(sqlite3_open_v2(path, &handle_, SQLITE_OPEN_READONLY, nullptr));
}

void SqliteDb::openExisting(const char* path) {
  close();
  PrepareDatabaseFile(path);
  openHandle(sqlite3_open_v2(path, &handle_, SQLITE_OPEN_READWRITE, nullptr));
}

void SqliteDb::openHandle(int rc) {
  if (rc != SQLITE_OK) {
    opened_ = false;
    // The handle may still carry the error text; it is closed afterwards.
    SqliteException error(rc, handle_ ? sqlite3_errmsg(handle_) : nullptr);
    close();
    throw error;
  }
  opened_ = true;
  setBusyTimeout(busyTimeoutMs_);
}

// Reports through its return value instead of throwing, so the destructor and the failure path of
// openHandle can call it.
int SqliteDb::close() {
  int rc = 0;
  if (handle_) {
    rc = sqlite3_close(handle_);
    handle_ = nullptr;
  }
  opened_ = false;
  return rc;
}

// The value is remembered even without a connection, and openHandle applies it to each one opened
// later.
void SqliteDb::setBusyTimeout(int milliseconds) {
  busyTimeoutMs_ = milliseconds;
  if (handle_) sqlite3_busy_timeout(handle_, milliseconds);
}

void SqliteDb::checkOpen() const {
  if (!handle_) throw SqliteException(kDbLayerError, "Database not open");
}

// The comparison is case-sensitive, and views do not count.
bool SqliteDb::tableExists(const char* table) {
  SqliteText sql;
  sql.format("select count(*) from sqlite_master where type='table' and name=%Q", table);
  return queryInt(sql.text()) > 0;
}

int SqliteDb::execute(const char* sql) {
  checkOpen();
  char* error = nullptr;
  const int rc = sqlite3_exec(handle_, sql, nullptr, nullptr, &error);
  // sqlite3_exec allocated this text, so the exception is told to free it.
  if (rc != SQLITE_OK) throw SqliteException(rc, error, true);
  // SQLite counts rows for INSERT, UPDATE and DELETE only; after another statement, such as CREATE
  // TABLE, the number is still that of an earlier change.
  return sqlite3_changes(handle_);
}

// The caller owns the result and must finalize it. Only the first statement in the text is
// compiled.
sqlite3_stmt* SqliteDb::prepare(const char* sql) {
  checkOpen();
  sqlite3_stmt* statement = nullptr;
  // _v2 prepares again when another connection changed the schema (a table
  // created since), instead of failing the step with SQLITE_SCHEMA.
  const int rc = sqlite3_prepare_v2(handle_, sql, -1, &statement, nullptr);
  if (rc != SQLITE_OK) throw SqliteException(rc, nullptr);
  return statement;
}

SqliteQuery SqliteDb::query(const char* sql) {
  sqlite3_stmt* statement = prepare(sql);
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return SqliteQuery(handle_, statement, true);
  if (rc == SQLITE_ROW) return SqliteQuery(handle_, statement, false);
  // No SqliteQuery has taken the statement yet, so it is released here before the throw.
  const int code = sqlite3_finalize(statement);
  throw SqliteException(code, sqlite3_errmsg(handle_));
}

int SqliteDb::queryInt(const char* sql) {
  SqliteQuery q = query(sql);
  if (q.eof() || q.fieldCount() < 1) {
    q.finalize();
    throw SqliteException(kDbLayerError, "Invalid scalar query");
  }
  const char* text = q.fieldText(0);
  // Converted while the statement still holds the text. NULL gives 0, and "12abc" gives 12.
  const int value = text ? std::atoi(text) : 0;
  // Called explicitly because the destructor would swallow an error.
  q.finalize();
  return value;
}

// ---- SqliteText -----------------------------------------------------------

SqliteText::~SqliteText() {
  sqlite3_free(text_);
}

const char* SqliteText::format(const char* fmt, ...) {
  // Frees the previous result, so pointers from an earlier format or text() become invalid and
  // must not be passed as arguments here.
  sqlite3_free(text_);
  va_list args;
  va_start(args, fmt);
  text_ = sqlite3_vmprintf(fmt, args);
  va_end(args);
  return text_;
}

std::string ToDatabasePath(std::string_view systemPath) {
  // Converted before mapping, since in a double-byte code page the second byte of a character can
  // equal a backslash.
  return platform::MapPath(platform::SystemCodePageToUtf8(systemPath));
}

}  // namespace persistence
