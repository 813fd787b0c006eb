/*
 * Keeps servers, plans, progress and parameters in one SQLite database, with no connection or
 * other state held between calls. A fixed-size record becomes text in SqliteBlob and replaces its
 * row inside a transaction; on the way back it is decoded and its size checked before the caller's
 * memory is filled. Server records are also protected with the key file before encoding, and a row
 * that cannot be read back is sorted by whether the right key could still open it, which decides
 * if a later save may delete it. Errors thrown by the database layer end in Guarded, so callers
 * see 1 or 0.
 */
#include "persistence/config_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "persistence/blob_codec.h"
#include "persistence/sqlite_db.h"
#include "persistence/store_guard.h"
#include "persistence/system_log.h"
#include "platform/data_protection.h"

namespace persistence {

namespace {

// Table names enter the SQL through %s, unquoted, so they must stay plain identifiers; keys and
// values go through %Q. Several statements below spell a table name out, so a rename has to reach
// those too.
constexpr const char* kServerTable = "devsvrtable";
constexpr const char* kPlanTable = "scheduletable";
constexpr const char* kProgressTable = "backupprogress";
constexpr const char* kParamTable = "systemparatable";

// SQLite does not enforce the length in char(48), so a longer server name is stored and matched
// whole. A column declared blob converts nothing, so the encoded record stays text.
constexpr const char* kCreateServerTable =
    "create table devsvrtable(devsvrname char(48) primary key, data blob);";
constexpr const char* kCreatePlanTable =
    "create table scheduletable(devsvrname char(48) primary key, data blob);";
constexpr const char* kCreateProgressTable =
    "create table backupprogress(devsvrname char(48) primary key, data blob);";
constexpr const char* kCreateParamTable =
    "create table systemparatable(parakey char(48) primary key, paravalue char(20));";

// Opens db and creates table on first use. Looking and creating are separate steps, so a create
// that fails because another connection got there first still counts as success; any other failure
// is thrown on to the caller's Guarded.
bool OpenWithTable(SqliteDb& db, const std::string& path, const char* table,
                   const char* createStatement) {
  db.open(path.c_str());
  if (db.tableExists(table)) return true;
  try {
    db.execute(createStatement);
  } catch (const SqliteException&) {
    // Another connection may have created it since we looked.
    if (!db.tableExists(table)) throw;
  }
  return db.tableExists(table);
}

// Replaces the row of key in a two-column table with (key, value) in one
// transaction, so a failure never leaves the key without its row.
int ReplaceRow(const std::string& path, const char* table, const char* createStatement,
               const char* keyColumn, const std::string& key, const char* value) {
  return Guarded([&] {
    SqliteDb db;
    if (!OpenWithTable(db, path, table, createStatement)) return 0;
    SqliteText sql;
    // No rollback is spelled out: when a later statement throws, db goes out of scope on the way
    // to Guarded, and SQLite undoes a transaction left open when its connection closes.
    db.execute("begin;");
    // The key column is the primary key, so the insert would fail on an existing key without this
    // delete. For a new key the delete matches nothing, which is no error.
    db.execute(sql.format("delete from %s where %s=%Q;", table, keyColumn, key.c_str()));
    db.execute(sql.format("insert into %s values(%Q,%Q);", table, key.c_str(), value));
    db.execute("commit;");
    return 1;
  });
}

// ReplaceRow guards itself; the outer Guarded is for the encoding before it, which throws when
// memory runs out.
int SaveRecord(const std::string& path, const char* table, const char* createStatement,
               const std::string& name, const void* record, int size) {
  return Guarded([&] {
    SqliteBlob blob;
    blob.setRaw(record, size);
    return ReplaceRow(path, table, createStatement, "devsvrname", name, blob.encoded());
  });
}

// Reads the decoded record of name from table into *record. 1 when the
// table exists; a row that decodes to fewer bytes than the record counts as
// a failed load (0) and leaves *record untouched.
int LoadRecord(const std::string& path, const char* table, const std::string& name, void* record,
               int size) {
  SqliteDb db;
  db.open(path.c_str());
  if (!db.tableExists(table)) return 0;
  SqliteText sql;
  SqliteQuery q =
      db.query(sql.format("select data from %s where devsvrname=%Q;", table, name.c_str()));
  // A missing row is a success that leaves *record alone, so the caller's initial contents are the
  // default: zeros for LoadPlan, the passed-in progress for LoadProgress.
  if (q.eof()) return 1;
  SqliteBlob blob;
  blob.setEncoded(q.fieldTextOr(0, ""));
  q.finalize();
  const std::uint8_t* bytes = blob.decoded();
  // A longer row passes, and only its first size bytes are used. Text that cannot be decoded has
  // already thrown one line up and becomes 0 in the caller's Guarded.
  if (blob.rawLength() < size) return 0;
  std::memcpy(record, bytes, size);
  return 1;
}

// Called on each loaded server, so channel counts and names from an earlier login are not taken
// for current ones.
void ClearDeviceInformation(ServerInfo* info) {
  info->wChannelCount = 0;
  std::memset(info->szChannelName, 0, sizeof(info->szChannelName));
  info->wCount2 = 0;
  info->wCount3 = 0;
}

// Why a stored row could not be read. A row that only wants its key is
// kept by SaveServerList until a Save with the right key rewrites it.
struct RowFailure {
  // An empty reason marks a row that was read without trouble; DropStoredRowsNotIn relies on that
  // to delete such a row without a warning.
  std::string reason;
  bool wantsKey = false;
};

// The second value decides the row's fate on the next save: true for the three key problems, which
// another key file can cure, false for damage no key repairs. ReadServerRow calls this only for
// results other than Ok, so "bad size" is the answer for NotProtected: bytes that are neither a
// plain record nor protected data.
RowFailure UnprotectFailure(platform::UnprotectResult result) {
  switch (result) {
    case platform::UnprotectResult::WrongKey:
      return {"wrong key: protected with another key than " + platform::KeyFilePath() +
                  ", another user's or another key file",
              true};
    case platform::UnprotectResult::NoKey:
      return {"no key: no key file at " + platform::KeyFilePath(), true};
    case platform::UnprotectResult::KeyRefused:
      return {"key refused: " + platform::KeyFileProblem(), true};
    case platform::UnprotectResult::Tampered:
      return {"tampered", false};
    case platform::UnprotectResult::NotProtected:
    case platform::UnprotectResult::Ok:
      break;
  }
  return {"bad size", false};
}

// The stored ServerInfo of one row, or why it cannot be used.
std::optional<RowFailure> ReadServerRow(const char* text, ServerInfo* info) {
  SqliteBlob blob;
  blob.setEncoded(text);
  const std::uint8_t* bytes = nullptr;
  try {
    bytes = blob.decoded();
  } catch (const SqliteException&) {
    return RowFailure{"bad encoding", false};
  }
  // From here on a failure leaves *info zeroed; a decoding failure above leaves it as the caller
  // passed it.
  std::memset(info, 0, sizeof(*info));
  // The decoded length alone tells the two stored forms apart, so this comparison has to come
  // before UnprotectData.
  if (blob.rawLength() == static_cast<int>(sizeof(ServerInfo))) {
    // Written before records were protected.
    std::memcpy(info, bytes, sizeof(*info));
    return std::nullopt;
  }
  const platform::Bytes stored(bytes, bytes + blob.rawLength());
  platform::Bytes plain;
  const platform::UnprotectResult result = platform::UnprotectData(stored, &plain);
  if (result != platform::UnprotectResult::Ok) return UnprotectFailure(result);
  // Both forms are tied to sizeof(ServerInfo). If the struct grew or shrank, rows stored earlier
  // would end as "bad size", and the next save would delete those whose names it does not write.
  if (plain.size() != sizeof(ServerInfo)) return RowFailure{"bad size", false};
  std::memcpy(info, plain.data(), sizeof(*info));
  return std::nullopt;
}

// The rows of devsvrtable whose names are not in keep: those that only want
// their key are left in place (and named in the log), the others are
// deleted.
void DropStoredRowsNotIn(SqliteDb& db, const std::set<std::string>& keep) {
  // Rows are collected first and deleted after the query is finalized, so the table does not
  // change under the running select.
  std::vector<std::pair<std::string, RowFailure>> stored;
  {
    SqliteQuery q = db.query("select devsvrname, data from devsvrtable;");
    for (; !q.eof(); q.nextRow()) {
      std::string name = q.fieldTextOr(0, "");
      // A name about to be written needs no reading: SaveServerList replaces that row even if the
      // current key cannot open it.
      if (keep.count(name)) continue;
      ServerInfo info;
      std::optional<RowFailure> failure = ReadServerRow(q.fieldTextOr(1, ""), &info);
      stored.emplace_back(std::move(name), failure ? *failure : RowFailure{});
    }
    q.finalize();
  }
  SqliteText sql;
  for (const auto& [name, failure] : stored) {
    if (failure.wantsKey) {
      TheSystemLog().LogServer(LOG_WARING, name.c_str(), "",
                               "Server Information kept unread (%s) !", failure.reason.c_str());
      continue;
    }
    if (!failure.reason.empty())
      TheSystemLog().LogServer(LOG_WARING, name.c_str(), "",
                               "Unreadable Server Information removed (%s) !",
                               failure.reason.c_str());
    db.execute(sql.format("delete from devsvrtable where devsvrname=%Q;", name.c_str()));
  }
}

}  // namespace

// lstat does not follow a link, so a symbolic link is judged itself; not being a regular file, it
// skips the access test and goes on to openReadOnly. Failures of lstat other than ENOENT count as
// Usable, leaving the store operations to report them.
DatabaseHealth CheckConfigDatabase(const std::string& databasePath, std::string* problem) {
  struct stat st;
  if (lstat(databasePath.c_str(), &st) != 0)
    return errno == ENOENT ? DatabaseHealth::Missing : DatabaseHealth::Usable;
  // A file this user may not read is not damaged; the operations fail on it
  // as they always did.
  if (S_ISREG(st.st_mode) && access(databasePath.c_str(), R_OK) != 0) return DatabaseHealth::Usable;
  try {
    SqliteDb db;
    db.openReadOnly(databasePath.c_str());
    SqliteQuery q = db.query("PRAGMA quick_check;");
    // The text is copied into a string because SQLite's column text is gone once the statement is
    // finalized. A sound database answers with the single row "ok".
    const std::string verdict = q.eof() ? "" : q.fieldTextOr(0, "");
    q.finalize();
    if (verdict == "ok") return DatabaseHealth::Usable;
    if (problem) *problem = "SQLite's check says: " + verdict.substr(0, verdict.find('\n'));
  } catch (const SqliteException& e) {
    // Held by another program is not damage.
    if (e.errorCode() == SQLITE_BUSY || e.errorCode() == SQLITE_LOCKED)
      return DatabaseHealth::Usable;
    // The detail without the code's name, or SQLite's text for the code
    // ("file is not a database") where the layer has no detail.
    const std::string message = e.errorMessage();
    // Only the first ": " is cut at, so later colons stay in the detail: "A: b: c" gives "b: c".
    // Without a colon the whole message is used.
    const std::size_t colon = message.find(": ");
    std::string detail = colon == std::string::npos ? message : message.substr(colon + 2);
    if (detail.empty()) detail = sqlite3_errstr(e.errorCode());
    if (problem) *problem = detail;
  }
  return DatabaseHealth::Damaged;
}

std::string DamagedDatabaseAdvice(const std::string& databasePath, const std::string& problem) {
  return "The configuration database " + databasePath + " cannot be used (" + problem +
         "); it was left as it is. Move it aside to start with an empty configuration, or put "
         "back a good copy.";
}

// strnlen stops at the end of the array, so a name that fills szName without a terminator is not
// read past its end.
std::string ServerNameOf(const ServerInfo& info) {
  return std::string(info.szName, strnlen(info.szName, sizeof(info.szName)));
}

// addServer runs while the select is still open, so a callback that writes to this database over
// another connection would run into the read lock. If an error ends the loop, the result is 0
// although some servers may already have been handed over.
int LoadServerList(const std::string& databasePath,
                   const std::function<void(const ServerInfo&)>& addServer) {
  return Guarded([&] {
    SqliteDb db;
    db.open(databasePath.c_str());
    if (!db.tableExists(kServerTable)) return 0;
    SqliteQuery q = db.query("select devsvrname, data from devsvrtable;");
    while (!q.eof()) {
      const std::string name = q.fieldTextOr(0, "");
      ServerInfo info;
      if (std::optional<RowFailure> failure = ReadServerRow(q.fieldTextOr(1, ""), &info)) {
        TheSystemLog().LogServer(LOG_ERROR, name.c_str(), "",
                                 failure->wantsKey
                                     ? "Load Server Information Fail (%s), server skipped, its "
                                       "stored row is kept !"
                                     : "Load Server Information Fail (%s), server skipped !",
                                 failure->reason.c_str());
      } else {
        ClearDeviceInformation(&info);
        addServer(info);
      }
      q.nextRow();
    }
    q.finalize();
    return 1;
  });
}

// An empty list is valid and deletes each row that does not merely want its key. When two servers
// share a name, the later one replaces the earlier, since each insert is preceded by a delete of
// its name.
int SaveServerList(const std::string& databasePath, const std::vector<const ServerInfo*>& servers) {
  return Guarded([&] {
    // Everything is protected and encoded before the table is touched, so a
    // record that cannot be protected leaves the stored list as it was.
    std::vector<std::pair<std::string, std::string>> rows;
    std::set<std::string> names;
    for (const ServerInfo* info : servers) {
      if (!info) continue;
      const auto* raw = reinterpret_cast<const std::uint8_t*>(info);
      const platform::Bytes sealed =
          platform::ProtectData(platform::Bytes(raw, raw + sizeof(*info)));
      if (sealed.empty()) {
        const std::string problem = platform::KeyFileProblem();
        // The temporary string behind c_str() lives until the whole LogSystem call is finished, so
        // the pointer is valid while the message is formatted.
        TheSystemLog().LogSystem(
            LOG_ERROR, "Save Server Information Fail (%s), nothing saved !",
            problem.empty() ? ("no key could be made at " + platform::KeyFilePath()).c_str()
                            : problem.c_str());
        return 0;
      }
      SqliteBlob blob;
      blob.setRaw(sealed.data(), static_cast<int>(sealed.size()));
      rows.emplace_back(ServerNameOf(*info), blob.encoded());
      names.insert(rows.back().first);
    }
    SqliteDb db;
    if (!OpenWithTable(db, databasePath, kServerTable, kCreateServerTable)) return 0;
    SqliteText sql;
    db.execute("begin;");
    DropStoredRowsNotIn(db, names);
    for (const auto& [name, data] : rows) {
      // Deleting and inserting, rather than updating, gives the row a new rowid above all the
      // others, so a later load returns the servers in the order of this call. With a, b at rowids
      // 1, 2, saving b then a first moves b behind a, then a behind b.
      db.execute(sql.format("delete from devsvrtable where devsvrname=%Q;", name.c_str()));
      db.execute(sql.format("insert into devsvrtable values(%Q,%Q);", name.c_str(), data.c_str()));
    }
    db.execute("commit;");
    return 1;
  });
}

int LoadPlan(const std::string& databasePath, const std::string& serverName, BackupPlan* plan) {
  std::memset(plan, 0, sizeof(*plan));
  return Guarded([&] {
    // The read goes into a zeroed local that is copied only on success, so *plan ends either zero
    // or complete.
    BackupPlan loaded{};
    const int result = LoadRecord(databasePath, kPlanTable, serverName, &loaded, sizeof(loaded));
    if (result) *plan = loaded;
    return result;
  });
}

int SavePlan(const std::string& databasePath, const std::string& serverName,
             const BackupPlan& plan) {
  return SaveRecord(databasePath, kPlanTable, kCreatePlanTable, serverName, &plan, sizeof(plan));
}

int LoadProgress(const std::string& databasePath, const std::string& serverName,
                 BackupProgress* progress) {
  const int result = Guarded([&] {
    return LoadRecord(databasePath, kProgressTable, serverName, progress, sizeof(*progress));
  });
  // The last channel of the stored day was finished: resume on the next day.
  if (progress->channel == progress->channelCount - 1 && progress->done != 0)
    progress->day.wDay = static_cast<std::uint16_t>(progress->day.wDay + 1);
  return result;
}

int SaveProgress(const std::string& databasePath, const std::string& serverName,
                 const BackupProgress& progress) {
  return SaveRecord(databasePath, kProgressTable, kCreateProgressTable, serverName, &progress,
                    sizeof(progress));
}

int DeleteServerRows(const std::string& databasePath, const std::string& serverName) {
  return Guarded([&] {
    SqliteText sql;
    // Each table has its own connection and no transaction spans them, so a stop at a later table
    // leaves the earlier deletes in place.
    for (const char* table : {kPlanTable, kServerTable, kProgressTable}) {
      SqliteDb db;
      db.open(databasePath.c_str());
      if (!db.tableExists(table)) return 0;
      db.execute(sql.format("delete from %s where devsvrname=%Q;", table, serverName.c_str()));
    }
    return 1;
  });
}

int LoadParam(const std::string& databasePath, const std::string& key, std::string* value) {
  value->clear();
  return Guarded([&] {
    SqliteDb db;
    db.open(databasePath.c_str());
    if (!db.tableExists(kParamTable)) return 0;
    SqliteText sql;
    SqliteQuery q = db.query(
        sql.format("select paravalue from systemparatable where parakey=%Q;", key.c_str()));
    // A key without a row keeps the cleared value and still returns 1; the caller cannot tell it
    // from a stored empty text.
    if (!q.eof()) *value = q.fieldTextOr(0, "");
    q.finalize();
    return 1;
  });
}

// After a 0 the map may hold the rows read before the error. A NULL value is entered as empty
// text.
int LoadParams(const std::string& databasePath, std::map<std::string, std::string>* params) {
  params->clear();
  return Guarded([&] {
    SqliteDb db;
    db.open(databasePath.c_str());
    if (!db.tableExists(kParamTable)) return 0;
    SqliteQuery q = db.query("select parakey, paravalue from systemparatable;");
    for (; !q.eof(); q.nextRow()) (*params)[q.fieldTextOr(0, "")] = q.fieldTextOr(1, "");
    q.finalize();
    return 1;
  });
}

// The value passes as a C string, so it ends at its first NUL byte.
int SaveParam(const std::string& databasePath, const std::string& key, const std::string& value) {
  return ReplaceRow(databasePath, kParamTable, kCreateParamTable, "parakey", key, value.c_str());
}

}  // namespace persistence
