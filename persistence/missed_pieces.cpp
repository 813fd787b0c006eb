/*
 * Keeps pieces that still await a backup as rows of one SQLite table. Each call opens the database
 * itself and answers 1 from inside Guarded, so calls share no connection. Saving creates an absent
 * table, while loading and deleting take its absence as an empty list. Both ways of saving end in
 * InsertRow, the by-name one after choosing a negative channel.
 */
#include "persistence/missed_pieces.h"

#include <cstdlib>

#include "persistence/sqlite_db.h"
#include "persistence/store_guard.h"

namespace persistence {

namespace {

constexpr const char* kTable = "missedpieces";
// The column order is a contract: InsertRow gives its values without column names and
// LoadMissedPieces reads select * by position, so all three change together.
constexpr const char* kCreate =
    "create table missedpieces(devsvrname char(48), channel integer, channelname char(32), "
    "piece char(64), starttime integer, endtime integer, cell integer, reason char(64), "
    "tries integer, nexttry integer, "
    "primary key(devsvrname, channel, piece));";

// %Q quotes the text and doubles any quote inside it. A row with the same key is replaced whole,
// so tries is stored as given, not added up.
void InsertRow(SqliteDb& db, const MissedPiece& piece) {
  SqliteText sql;
  db.execute(sql.format(
      "insert or replace into missedpieces values(%Q, %d, %Q, %Q, %lld, %lld, %d, %Q, %d, %lld);",
      piece.server.c_str(), piece.channel, piece.channelName.c_str(), piece.piece.c_str(),
      static_cast<long long>(piece.start), static_cast<long long>(piece.end), piece.cell,
      piece.reason.c_str(), piece.tries, static_cast<long long>(piece.nextTry)));
}

}  // namespace

int SaveMissedPiece(const std::string& databasePath, const MissedPiece& piece) {
  return Guarded([&] {
    SqliteDb db;
    db.open(databasePath.c_str());
    if (!db.tableExists(kTable)) db.execute(kCreate);
    InsertRow(db, piece);
    return 1;
  });
}

int SaveMissedPieceByName(const std::string& databasePath, MissedPiece piece) {
  return Guarded([&] {
    SqliteDb db;
    db.open(databasePath.c_str());
    // Nobody takes the chosen number between the look and the write.
    db.execute("begin immediate;");
    if (!db.tableExists(kTable)) db.execute(kCreate);
    SqliteText sql;
    SqliteQuery q = db.query(sql.format(
        "select channel, channelname from missedpieces where devsvrname=%Q and piece=%Q and "
        "channel<0 order by channel desc;",
        piece.server.c_str(), piece.piece.c_str()));
    piece.channel = -1;
    // Numbers come from -1 downwards, so the candidate stops at the first gap: with -1, -2 and -4
    // taken it ends at -3. A row of the same channel name wins over a gap, and reusing its number
    // makes InsertRow replace it.
    for (; !q.eof(); q.nextRow()) {
      const int channel = std::atoi(q.fieldTextOr(0, "0"));
      if (piece.channelName == q.fieldTextOr(1, "")) {
        piece.channel = channel;
        break;
      }
      if (channel == piece.channel) --piece.channel;
    }
    // After a match rows may still be unread, so the query is closed before the write and the
    // commit.
    q.finalize();
    InsertRow(db, piece);
    db.execute("commit;");
    return 1;
  });
}

int LoadMissedPieces(const std::string& databasePath, const std::string& server,
                     std::vector<MissedPiece>* pieces) {
  pieces->clear();
  return Guarded([&] {
    SqliteDb db;
    db.open(databasePath.c_str());
    if (!db.tableExists(kTable)) return 1;
    SqliteText sql;
    // Ascending channel order puts the by-name rows, being negative, ahead of a server's numbered
    // ones.
    SqliteQuery q = db.query(
        server.empty()
            ? "select * from missedpieces order by devsvrname, channel, piece;"
            : sql.format("select * from missedpieces where devsvrname=%Q order by channel, piece;",
                         server.c_str()));
    for (; !q.eof(); q.nextRow()) {
      MissedPiece piece;
      piece.server = q.fieldTextOr(0, "");
      piece.channel = std::atoi(q.fieldTextOr(1, "0"));
      piece.channelName = q.fieldTextOr(2, "");
      piece.piece = q.fieldTextOr(3, "");
      piece.start = std::atoll(q.fieldTextOr(4, "0"));
      piece.end = std::atoll(q.fieldTextOr(5, "0"));
      piece.cell = std::atoi(q.fieldTextOr(6, "0"));
      piece.reason = q.fieldTextOr(7, "");
      piece.tries = std::atoi(q.fieldTextOr(8, "0"));
      piece.nextTry = std::atoll(q.fieldTextOr(9, "0"));
      pieces->push_back(piece);
    }
    q.finalize();
    return 1;
  });
}

int DeleteMissedPiece(const std::string& databasePath, const std::string& server, int channel,
                      const std::string& piece) {
  return Guarded([&] {
    SqliteDb db;
    db.open(databasePath.c_str());
    if (!db.tableExists(kTable)) return 1;
    SqliteText sql;
    // The full key must match, so a by-name row is deleted by its negative number; 1 also when no
    // row matched.
    db.execute(
        sql.format("delete from missedpieces where devsvrname=%Q and channel=%d and piece=%Q;",
                   server.c_str(), channel, piece.c_str()));
    return 1;
  });
}

int DeleteMissedPiecesOf(const std::string& databasePath, const std::string& server) {
  return Guarded([&] {
    SqliteDb db;
    db.open(databasePath.c_str());
    if (!db.tableExists(kTable)) return 1;
    SqliteText sql;
    db.execute(sql.format("delete from missedpieces where devsvrname=%Q;", server.c_str()));
    return 1;
  });
}

}  // namespace persistence
