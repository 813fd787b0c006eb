// The system log: events logged per second through SystemLog and the time to
// page through a 1,000,000-row systemlog with QueryLogPage, each beside the
// same work done directly with the sqlite3 C API (the floor).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "persistence/system_log.h"
#include "platform/program_folder.h"
#include "platform/testing/test_folder.h"

namespace {

// A million rows make 977 pages: 976 full ones with 999,424 rows and a last one of 576.
constexpr int kPageRows = 1024;
constexpr int kBigLogRows = 1000000;

// As an INTEGER PRIMARY KEY, indexno is SQLite's own row number: inserting NULL assigns it, and a
// search by it goes straight to the row. The raw paging code reads columns by position, so 1, 4, 5
// and 6 depend on this order.
constexpr const char* kCreate =
    "create table systemlog(indexno INTEGER PRIMARY KEY, logtime char(255), emSysType int, "
    "emType int, lpszSvr char(255), szChannel char(255), lpszStr char(255))";
constexpr const char* kMessage = "Download File Success! 20240611083000-20240611090000-1.mp4";

// A folder on a real disk, not tmpfs.
class BenchFolder : public platform::testing::TestFolder {
 public:
  BenchFolder() : TestFolder("/var/tmp") {
    if (Path().empty()) std::abort();
  }
};

// The debugger output goes to stderr; the log's cost without a terminal.
class QuietStderr {
 public:
  // Works on descriptor 2 itself, so it also silences output that does not pass through stdio. The
  // saved duplicate is what lets the destructor put the old target back.
  QuietStderr() : saved_(dup(2)) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    // Descriptor 2 now refers to /dev/null by itself, so the first descriptor is not needed.
    close(null);
  }
  ~QuietStderr() {
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

// For set-up statements, whose failure would make the measurement meaningless, so the process
// ends.
void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error);
    std::abort();
  }
}

// ---- logging ---------------------------------------------------------------

void BM_SystemLog_LogServer(benchmark::State& state) {
  // Declared first and so destroyed last: the log in the inner block is gone before its folder is.
  const BenchFolder temp;
  const std::string& folder = temp.Path();
  platform::SetProgramFolderForTests(folder);
  {
    // Declared before the log, so stderr is still silenced while the log is destroyed.
    QuietStderr quiet;
    persistence::SystemLog log;
    log.Open(folder + "\\Stowage.txt", folder + "\\Syspara.ini");
    for ([[maybe_unused]] auto _ : state)
      log.LogServer(persistence::LOG_INFO, "dvr-north", "CAM 3", "%s", kMessage);
  }
  state.SetItemsProcessed(state.iterations());
  platform::SetProgramFolderForTests("");
}
BENCHMARK(BM_SystemLog_LogServer)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Arg 0: SQLite's defaults (rollback journal, a sync per entry); arg 1: the
// log's setting (write-ahead log, synchronous NORMAL).
void BM_RawSqlite_Insert(benchmark::State& state) {
  const BenchFolder temp;
  const std::string& folder = temp.Path();
  sqlite3* db = nullptr;
  sqlite3_open((folder + "/logdata").c_str(), &db);
  // Set before the table is made, while no transaction is open; SQLite does not change the journal
  // mode inside one.
  if (state.range(0) == 1) {
    Exec(db, "PRAGMA journal_mode=WAL;");
    Exec(db, "PRAGMA synchronous=NORMAL;");
  }
  Exec(db, kCreate);
  sqlite3_stmt* insert = nullptr;
  // NULL lets SQLite number the row and the two type columns are 0. The four parameters are time,
  // server, channel and message.
  sqlite3_prepare_v2(db, "insert into systemlog values(NULL,?,0,0,?,?,?)", -1, &insert, nullptr);
  for ([[maybe_unused]] auto _ : state) {
    // SQLITE_STATIC spares SQLite a copy of the text. That is allowed because the literals outlive
    // the statement.
    sqlite3_bind_text(insert, 1, "2024-06-11 08:30:00", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, "dvr-north", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, "CAM 3", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, kMessage, -1, SQLITE_STATIC);
    // No transaction is open, so each step commits by itself. That commit is the cost being
    // measured.
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    // A statement has to be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSqlite_Insert)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// ---- paging ----------------------------------------------------------------

// One folder holding a logdata of kBigLogRows rows, made once.
const std::string& BigLogFolder() {
  // Both statics are made on the first call, the folder before the database that goes into it. The
  // benchmarks call this ahead of their timed loops, so filling the table is not measured, and
  // later callers reuse it.
  static const BenchFolder temp;
  static const std::string folder = [] {
    const std::string& f = temp.Path();
    sqlite3* db = nullptr;
    sqlite3_open((f + "/logdata").c_str(), &db);
    Exec(db, "PRAGMA journal_mode=WAL;");
    Exec(db, kCreate);
    // One transaction around all the inserts; otherwise each of the million rows would be a commit
    // of its own.
    Exec(db, "begin;");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into systemlog values(NULL,'2024-06-11 08:30:00',0,0,?,'CAM 1',?)",
                       -1, &insert, nullptr);
    for (int i = 0; i < kBigLogRows; ++i) {
      // Sixteen server names in turn: row i = 17 gets "dvr-1" and a message ending in "#17".
      const std::string server = "dvr-" + std::to_string(i % 16);
      const std::string message = std::string(kMessage) + " #" + std::to_string(i);
      // SQLITE_TRANSIENT makes SQLite copy the text, as these strings last for one pass of the
      // loop only.
      sqlite3_bind_text(insert, 1, server.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, message.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "commit;");
    sqlite3_close(db);
    return f;
  }();
  return folder;
}

void BM_QueryLogPage_AllRows(benchmark::State& state) {
  const std::string& folder = BigLogFolder();
  platform::SetProgramFolderForTests(folder);
  persistence::SystemLog log;
  log.Open(folder + "\\Stowage.txt", folder + "\\Syspara.ini");
  std::size_t total = 0;
  for ([[maybe_unused]] auto _ : state) {
    total = 0;
    // Has no end condition, because the size of a page decides. The page at offset 999,424 brings
    // 576 rows and stops the loop. If the rows filled the last page exactly, one more empty page
    // would be read.
    for (int offset = 0;; offset += kPageRows) {
      std::vector<persistence::LogRow> page;
      const int n = log.QueryLogPage(nullptr, offset, kPageRows, &page);
      if (n < 0) std::abort();
      total += n;
      if (n < kPageRows) break;
    }
  }
  // Checks the last pass, so a time for an incomplete read is never reported.
  if (total != kBigLogRows) std::abort();
  state.counters["rows"] = static_cast<double>(total);
  platform::SetProgramFolderForTests("");
}
BENCHMARK(BM_QueryLogPage_AllRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// Pages with the C API as the log view asks for them: one statement per
// page, "limit ... offset ...", the four columns copied into strings. Each
// page skips all rows before it again.
void BM_RawSqlite_PageAllRows(benchmark::State& state) {
  const std::string& folder = BigLogFolder();
  sqlite3* db = nullptr;
  sqlite3_open((folder + "/logdata").c_str(), &db);
  std::size_t total = 0;
  for ([[maybe_unused]] auto _ : state) {
    total = 0;
    for (int offset = 0;; offset += kPageRows) {
      std::vector<persistence::LogRow> page;
      sqlite3_stmt* q = nullptr;
      // The offset is written into the text, so each page is prepared anew. Summed over 977 pages,
      // the offsets come to 488,218,624 skipped rows for one million delivered.
      const std::string sql = "select * from systemlog limit " + std::to_string(kPageRows) +
                              " offset " + std::to_string(offset);
      sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr);
      while (sqlite3_step(q) == SQLITE_ROW) {
        // sqlite3_column_text gives a null pointer for NULL, from which no std::string may be
        // built. The copy is needed because the pointer is valid only until the next step.
        auto text = [&](int c) {
          const unsigned char* t = sqlite3_column_text(q, c);
          return std::string(t ? reinterpret_cast<const char*>(t) : "");
        };
        page.push_back({text(1), text(4), text(5), text(6)});
      }
      sqlite3_finalize(q);
      total += page.size();
      if (static_cast<int>(page.size()) < kPageRows) break;
    }
  }
  if (total != kBigLogRows) std::abort();
  sqlite3_close(db);
}
BENCHMARK(BM_RawSqlite_PageAllRows)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor of QueryLogPage as it pages: each page continues after the last
// row of the one before.
void BM_RawSqlite_PageAllRowsAfterLast(benchmark::State& state) {
  const std::string& folder = BigLogFolder();
  sqlite3* db = nullptr;
  sqlite3_open((folder + "/logdata").c_str(), &db);
  sqlite3_stmt* q = nullptr;
  // Prepared once for all pages. The condition on indexno is a key search, so a page costs the
  // same wherever it lies in the table.
  sqlite3_prepare_v2(db, "select * from systemlog where indexno>? order by indexno limit ?", -1, &q,
                     nullptr);
  std::size_t total = 0;
  for ([[maybe_unused]] auto _ : state) {
    total = 0;
    // SQLite numbers the rows of this table from 1, so 0 lies before the first row.
    sqlite3_int64 last = 0;
    for (;;) {
      std::vector<persistence::LogRow> page;
      sqlite3_bind_int64(q, 1, last);
      sqlite3_bind_int(q, 2, kPageRows);
      while (sqlite3_step(q) == SQLITE_ROW) {
        auto text = [&](int c) {
          const unsigned char* t = sqlite3_column_text(q, c);
          return std::string(t ? reinterpret_cast<const char*>(t) : "");
        };
        page.push_back({text(1), text(4), text(5), text(6)});
        // Remembers the key of the last row read: after the first page it is 1,024, and the next
        // page begins at 1,025.
        last = sqlite3_column_int64(q, 0);
      }
      // Ends the read and makes the statement ready for new values; the next page binds both
      // parameters again.
      sqlite3_reset(q);
      total += page.size();
      if (static_cast<int>(page.size()) < kPageRows) break;
    }
  }
  if (total != kBigLogRows) std::abort();
  sqlite3_finalize(q);
  sqlite3_close(db);
}
BENCHMARK(BM_RawSqlite_PageAllRowsAfterLast)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
