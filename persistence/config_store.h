// Store operations over the configuration database (AutoBackup.db). Each one
// opens its own connection to databasePath (a UTF-8 host path, see
// ToDatabasePath), works, closes and returns 1 or 0; none throws.
//
// Tables: devsvrtable (ServerInfo, protected at rest), scheduletable
// (BackupPlan), backupprogress (BackupProgress), systemparatable (key/value
// text). Records are stored as blob text (blob_codec.h) keyed by server name.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "persistence/records.h"

namespace persistence {

enum class DatabaseHealth { Missing, Usable, Damaged };

// Whether the database at databasePath can be used, read without writing a
// byte. Damaged (with *problem saying why) for a file that is not a
// database, fails SQLite's check, or is a link or not a regular file; a
// program must not go on with an empty configuration then, nor write to it.
DatabaseHealth CheckConfigDatabase(const std::string& databasePath, std::string* problem);

// What to tell the user about a damaged database: its file, why, and what
// to do.
std::string DamagedDatabaseAdvice(const std::string& databasePath, const std::string& problem);

// Name of a record: the NUL-terminated text at its start, at most 80 bytes.
std::string ServerNameOf(const ServerInfo& info);

// Hands every stored server (device-information fields cleared) to addServer,
// in the table's order. A row that cannot be read back (wrong key, tampered,
// wrong size) is skipped with an ERROR log line naming the server.
// 1 when devsvrtable exists.
int LoadServerList(const std::string& databasePath,
                   const std::function<void(const ServerInfo&)>& addServer);

// Rewrites devsvrtable from servers, in order; null entries (empty slots)
// are skipped. 1 when written.
int SaveServerList(const std::string& databasePath, const std::vector<const ServerInfo*>& servers);

// Zero-fills *plan, then reads it. 1 when scheduletable exists (no row leaves
// the plan zero); 0 on a missing table, an error or a corrupt or short blob.
int LoadPlan(const std::string& databasePath, const std::string& serverName, BackupPlan* plan);
int SavePlan(const std::string& databasePath, const std::string& serverName,
             const BackupPlan& plan);

// Reads into *progress (no row leaves it as it was), then, in every case,
// moves a progress whose last channel was finished to the next day of month.
int LoadProgress(const std::string& databasePath, const std::string& serverName,
                 BackupProgress* progress);
int SaveProgress(const std::string& databasePath, const std::string& serverName,
                 const BackupProgress& progress);

// Deletes the server's rows from scheduletable, devsvrtable, backupprogress
// in that order; stops with 0 at the first missing table of the first.
// 1 when all three existed.
int DeleteServerRows(const std::string& databasePath, const std::string& serverName);

// *value becomes the stored text, or empty. 1 when systemparatable exists.
int LoadParam(const std::string& databasePath, const std::string& key, std::string* value);
int SaveParam(const std::string& databasePath, const std::string& key, const std::string& value);
// Every row of systemparatable, in one read. 1 when the table exists.
int LoadParams(const std::string& databasePath, std::map<std::string, std::string>* params);

}  // namespace persistence
