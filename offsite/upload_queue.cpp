/*
 * Keeps the upload queue as rows of one SQLite table; the object itself holds only the database's
 * path. Each method builds its statement and runs it through Guarded, which opens the database,
 * makes sure of the table and turns a database error into a fallback value. A row starts pending
 * (state 0) and ends copied (1) or with its local file gone (2); a retry only moves its next try.
 * Add starts a path over under a new id, so the updates by id made for its former row no longer
 * reach it.
 */
#include "offsite/upload_queue.h"

#include <functional>

#include "persistence/sqlite_db.h"

namespace offsite {

namespace {

// The unique path is what makes Add replace a row instead of doubling it, and autoincrement never
// hands out an id again, even after its row is deleted. Add relies on the defaults for a fresh
// start.
constexpr const char* kCreateTable =
    "create table if not exists offsitequeue ("
    " id integer primary key autoincrement,"
    " path text not null unique,"
    " objectkey text not null,"
    " day text not null,"
    " size integer not null default 0,"
    " state integer not null default 0,"
    " attempts integer not null default 0,"
    " nexttry integer not null default 0,"
    " uploadid text not null default '',"
    " sha256 text not null default '',"
    " lasterror text not null default '');"
    "create index if not exists offsitequeue_day on offsitequeue(day, state);";

// A failure looks like the value passed as failed: an empty list or zero counts can mean an
// unreadable database as well as an empty queue. Only SqliteException is caught here.
template <typename T>
T Guarded(const std::string& databasePath, T failed,
          const std::function<T(persistence::SqliteDb&)>& work) {
  try {
    persistence::SqliteDb db;
    db.open(databasePath.c_str());
    db.execute(kCreateTable);
    return work(db);
  } catch (const persistence::SqliteException&) {
    return failed;
  }
}

// True means the statement ran, not that it changed a row: an update for an id that Add has
// replaced matches nothing and still succeeds.
bool Execute(const std::string& databasePath, const char* sql) {
  return Guarded<bool>(databasePath, false, [&](persistence::SqliteDb& db) {
    db.execute(sql);
    return true;
  });
}

// Columns are taken by name, so the query must select them all, as select * does.
QueuedPiece RowOf(const persistence::SqliteQuery& q) {
  QueuedPiece piece;
  piece.id = std::atoll(q.fieldTextOr("id", "0"));
  piece.path = q.fieldTextOr("path", "");
  piece.key = q.fieldTextOr("objectkey", "");
  piece.day = q.fieldTextOr("day", "");
  piece.size = std::strtoull(q.fieldTextOr("size", "0"), nullptr, 10);
  piece.state = static_cast<PieceState>(std::atoi(q.fieldTextOr("state", "0")));
  piece.attempts = std::atoi(q.fieldTextOr("attempts", "0"));
  piece.nextTry = std::atoll(q.fieldTextOr("nexttry", "0"));
  piece.uploadId = q.fieldTextOr("uploadid", "");
  piece.sha256 = q.fieldTextOr("sha256", "");
  piece.lastError = q.fieldTextOr("lasterror", "");
  return piece;
}

std::vector<QueuedPiece> Rows(const std::string& databasePath, const char* sql) {
  return Guarded<std::vector<QueuedPiece>>(databasePath, {}, [&](persistence::SqliteDb& db) {
    std::vector<QueuedPiece> rows;
    for (persistence::SqliteQuery q = db.query(sql); !q.eof(); q.nextRow())
      rows.push_back(RowOf(q));
    return rows;
  });
}

}  // namespace

UploadQueue::UploadQueue(std::string databasePath) : databasePath_(std::move(databasePath)) {}

bool UploadQueue::Add(const std::string& path, const std::string& key, const std::string& day,
                      std::uint64_t size) {
  persistence::SqliteText sql;
  // Replacing deletes the old row, so state, attempts and nexttry return to 0. The upload id alone
  // is carried over, since the next attempt needs it to abort the unfinished upload; coalesce
  // covers a path with no row yet.
  sql.format(
      "insert or replace into offsitequeue (path, objectkey, day, size, uploadid)"
      " values (%Q, %Q, %Q, %lld,"
      " coalesce((select uploadid from offsitequeue where path=%Q), ''));",
      path.c_str(), key.c_str(), day.c_str(), static_cast<long long>(size), path.c_str());
  return Execute(databasePath_, sql.text());
}

std::optional<QueuedPiece> UploadQueue::NextDue(long long now, long long latest) {
  persistence::SqliteText sql;
  // The first sort key is 0 for times up to latest and 1 beyond, so pieces truly due go before
  // those stamped by a fast clock. With now 1000 and latest 4600, a next try of 900 comes first,
  // then 5000, while 2000 waits.
  sql.format(
      "select * from offsitequeue where state=0 and (nexttry<=%lld or nexttry>%lld)"
      " order by nexttry>%lld, nexttry, id limit 1;",
      now, latest, latest);
  std::vector<QueuedPiece> rows = Rows(databasePath_, sql.text());
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

std::optional<long long> UploadQueue::SecondsToNextDue(long long now, long long latest) {
  return Guarded<std::optional<long long>>(
      databasePath_, std::nullopt, [&](persistence::SqliteDb& db) -> std::optional<long long> {
        // Aggregates without a group give one row even for an empty table, so the count, not the
        // end of the rows, tells that nothing is pending.
        persistence::SqliteQuery q = db.query(
            "select min(nexttry), max(nexttry), count(*) from offsitequeue where state=0;");
        if (std::atoll(q.fieldTextOr(2, "0")) == 0) return std::nullopt;
        if (std::atoll(q.fieldTextOr(1, "0")) > latest) return 0;
        // A time already past gives 0: with now 1000, a smallest next try of 1030 gives 30 and one
        // of 900 gives 0.
        return std::max(0LL, std::atoll(q.fieldTextOr(0, "0")) - now);
      });
}

bool UploadQueue::MarkCopied(long long id, const std::string& sha256) {
  persistence::SqliteText sql;
  sql.format("update offsitequeue set state=1, sha256=%Q, uploadid='', lasterror='' where id=%lld;",
             sha256.c_str(), id);
  return Execute(databasePath_, sql.text());
}

bool UploadQueue::MarkLocalGone(long long id, const std::string& why) {
  persistence::SqliteText sql;
  sql.format("update offsitequeue set state=2, lasterror=%Q where id=%lld;", why.c_str(), id);
  return Execute(databasePath_, sql.text());
}

// The state stays pending and the upload id stays in the row, for the next attempt to abort. The
// attempts are stored as given; the caller does the counting.
bool UploadQueue::MarkRetry(long long id, int attempts, long long nextTry,
                            const std::string& error) {
  persistence::SqliteText sql;
  sql.format("update offsitequeue set attempts=%d, nexttry=%lld, lasterror=%Q where id=%lld;",
             attempts, nextTry, error.c_str(), id);
  return Execute(databasePath_, sql.text());
}

// An empty uploadId clears the record, which takes the piece out of RecordedUploads.
bool UploadQueue::SetUploadId(long long id, const std::string& uploadId) {
  persistence::SqliteText sql;
  sql.format("update offsitequeue set uploadid=%Q where id=%lld;", uploadId.c_str(), id);
  return Execute(databasePath_, sql.text());
}

std::vector<QueuedPiece> UploadQueue::PendingPieces() {
  return Rows(databasePath_, "select * from offsitequeue where state=0 order by path;");
}

std::vector<QueuedPiece> UploadQueue::RecordedUploads() {
  return Rows(databasePath_, "select * from offsitequeue where state=0 and uploadid!='';");
}

bool UploadQueue::Pending(const std::string& key) {
  persistence::SqliteText sql;
  sql.format("select count(*) from offsitequeue where objectkey=%Q and state=0;", key.c_str());
  return Guarded<bool>(databasePath_, false,
                       [&](persistence::SqliteDb& db) { return db.queryInt(sql.text()) > 0; });
}

// The attempts are kept, so a piece that fails again goes on with its long delay instead of
// starting from the shortest.
bool UploadQueue::RetryAllNow() {
  return Execute(databasePath_, "update offsitequeue set nexttry=0 where state=0;");
}

bool UploadQueue::RetryBelowNow(const std::string& folder) {
  // The closing backslash keeps out folders that merely start alike: for D:\A the first 5
  // characters must be D:\A\, which D:\AB\x does not have. An underscore in the folder is compared
  // as itself, where LIKE would take it for a wildcard.
  const std::string below = folder + "\\";
  persistence::SqliteText sql;
  sql.format("update offsitequeue set nexttry=0 where state=0 and substr(path, 1, %d)=%Q;",
             static_cast<int>(below.size()), below.c_str());
  return Execute(databasePath_, sql.text());
}

QueueStatus UploadQueue::Status() {
  return Guarded<QueueStatus>(databasePath_, {}, [](persistence::SqliteDb& db) {
    QueueStatus status;
    // A state without rows yields no group, and its count stays 0.
    for (persistence::SqliteQuery q = db.query(
             "select state, count(*), coalesce(sum(size), 0) from offsitequeue group by state;");
         !q.eof(); q.nextRow()) {
      const long long count = std::atoll(q.fieldTextOr(1, "0"));
      switch (std::atoi(q.fieldTextOr(0, "0"))) {
        case 0:
          status.pending = count;
          status.bytesPending = std::strtoull(q.fieldTextOr(2, "0"), nullptr, 10);
          break;
        case 1:
          status.copied = count;
          break;
        default:
          // Added up, not assigned, because more than one state value could end here.
          status.localGone += count;
      }
    }
    return status;
  });
}

std::vector<QueuedPiece> UploadQueue::PiecesOfDay(const std::string& day) {
  persistence::SqliteText sql;
  sql.format("select * from offsitequeue where day=%Q order by path;", day.c_str());
  return Rows(databasePath_, sql.text());
}

// Pieces whose local file is gone do not hold a day back. A database error answers false, so an
// unreadable queue does not pass for a copied day.
bool UploadQueue::DayCopied(const std::string& day) {
  persistence::SqliteText sql;
  sql.format("select count(*) from offsitequeue where day=%Q and state=0;", day.c_str());
  return Guarded<bool>(databasePath_, false,
                       [&](persistence::SqliteDb& db) { return db.queryInt(sql.text()) == 0; });
}

// Pending rows go too, and with them their upload ids, so uploads must be aborted before this
// call, as ApplyRetention does.
bool UploadQueue::ForgetDay(const std::string& day) {
  persistence::SqliteText sql;
  sql.format("delete from offsitequeue where day=%Q;", day.c_str());
  return Execute(databasePath_, sql.text());
}

}  // namespace offsite
