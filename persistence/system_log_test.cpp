/*
 * Drives SystemLog through its public calls and checks its three outputs: the captured debugger
 * pieces, the systemlog table and the text log. The fixture opens a log on the program folder; a
 * test that needs certain settings must write them before that, since Open reads them. Entries are
 * read back in two ways: QueryLogPage gives the texts escaped, while a separate SQLite connection
 * gives them as stored. Tests that count debugger pieces clear the capture just before the calls
 * they look at.
 */
#include "persistence/system_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "persistence/sqlite_db.h"
#include "persistence/testing/crash_in_transaction.h"
#include "persistence/testing/temp_folder_test.h"
#include "platform/program_folder.h"

namespace persistence {
namespace {

class SystemLogTest : public testing::TempFolderTest {
 protected:
  // Replaces the whole file, so a later call in the same test leaves nothing of the earlier
  // settings.
  void WriteSettings(const std::string& fileName, const std::string& text) {
    std::ofstream(Path(fileName), std::ios::binary) << text;
  }
  // Open wants Windows-form paths, hence the backslashes. The name here is Syspara.ini while the
  // tests write SysPara.ini, so their settings take effect only if the lookup ignores case.
  void OpenLog(SystemLog& log) {
    const std::string folder = platform::ProgramFolder();
    log.Open(folder + "\\Stowage.txt", folder + "\\Syspara.ini");
  }
  // A missing file also reads as "", so a test that expects an empty file has to check separately
  // that it exists.
  std::string ReadFile(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Uses a connection of its own while the log is still open, so it sees only what the log has
  // committed.
  int Scalar(const char* sql) {
    SqliteDb db;
    db.open(Path("logdata").c_str());
    return db.queryInt(sql);
  }
};

TEST_F(SystemLogTest, DebuggerLineShape) {
  SystemLog log;
  OpenLog(log);
  ClearDebugOutput();
  EXPECT_EQ(log.LogSystem(LOG_INFO, "Engine %s %d", "start", 5), 0);
  EXPECT_EQ(log.LogServer(LOG_WARING, "dvr1", "CAM 2", "Login Fail!"), 0);
  EXPECT_EQ(log.Log("plain"), 0);
  EXPECT_EQ(log.LogServer(LOG_NOTE, nullptr, nullptr, "none"), 0);

  const std::vector<std::string> out = DebugOutput();
  // Each entry makes three pieces: prefix, message and line end. Four entries make 12, and their
  // prefixes are at 0, 3, 6 and 9.
  ASSERT_EQ(out.size(), 12u);
  const std::string stamp = R"(\|\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\|)";
  EXPECT_TRUE(std::regex_match(out[0], std::regex(stamp + R"(INFO: \[\] :)"))) << out[0];
  EXPECT_EQ(out[1], "Engine start 5");
  EXPECT_EQ(out[2], "\r\n");
  EXPECT_TRUE(std::regex_match(out[3], std::regex(stamp + R"(WARING: dvr1\[CAM 2\] :)"))) << out[3];
  EXPECT_EQ(out[4], "Login Fail!");
  EXPECT_TRUE(std::regex_match(out[6], std::regex(stamp + R"(INFO: \[\] :)"))) << out[6];
  EXPECT_TRUE(std::regex_match(out[9], std::regex(stamp + R"(NOTE: \[\] :)"))) << out[9];

  // The two rows are "Engine start 5" and "plain": Log writes a system entry at INFO level, just
  // as LogSystem(LOG_INFO, ...) does. LogServer rows carry emSysType 0.
  EXPECT_EQ(Scalar("select count(*) from systemlog where emSysType=1 and emType=0;"), 2);

  // An absent message is an empty one, not a refused one.
  EXPECT_EQ(log.LogServer(LOG_ERROR, "dvr1", "", nullptr), 0);
  // Comparing with '' also shows that the column holds empty text: a NULL would not match and the
  // count would be 0.
  EXPECT_EQ(Scalar("select count(*) from systemlog where emType=2 and lpszSvr='dvr1' and "
                   "lpszStr='';"),
            1);
  // The typeof test pins the level to a stored integer; a text '1' could pass the plain
  // comparison, depending on the column's affinity.
  EXPECT_EQ(Scalar("select count(*) from systemlog where emSysType=0 and emType=1 and "
                   "lpszSvr='dvr1' and szChannel='CAM 2' and typeof(emType)='integer';"),
            1);
}

// The limit is inclusive: 4096 characters pass and 4097 do not.
TEST_F(SystemLogTest, LongestMessageIsLoggedLongerDropped) {
  SystemLog log;
  OpenLog(log);
  const std::string longest(SystemLog::kMaxMessage, 'a');
  EXPECT_EQ(log.LogSystem(LOG_ERROR, "%s", longest.c_str()), 0);
  ClearDebugOutput();
  // The limit applies to the formatted text. Here the argument alone has 4097 characters; in the
  // next call the argument has 4096 and the format adds the last one.
  EXPECT_EQ(log.LogServer(LOG_ERROR, "s", "c", "%s", (longest + "b").c_str()), -1);
  EXPECT_EQ(log.Log("%sb", longest.c_str()), -1);
  EXPECT_TRUE(DebugOutput().empty());

  std::vector<LogRow> rows;
  // A single row shows that the two refused messages did not reach the table either.
  ASSERT_EQ(log.QueryLogPage(nullptr, 0, 10, &rows), 1);
  EXPECT_EQ(rows[0].lpszStr, longest);
}

TEST_F(SystemLogTest, QuotesAreStoredUnchanged) {
  SystemLog log;
  OpenLog(log);
  const char* tricky = "it's '); drop table systemlog; --";
  // The text goes in through "%s" so that it is never read as a format. The server name has a
  // quote too, which puts one in the filter of the query below as well as in the insert.
  log.LogServer(LOG_INFO, "O'Hara", "cam 'x'", "%s", tricky);
  std::vector<LogRow> rows;
  ASSERT_EQ(log.QueryLogPage("O'Hara", 0, 1024, &rows), 1);
  EXPECT_EQ(rows[0].lpszSvr, "O'Hara");
  EXPECT_EQ(rows[0].szChannel, "cam 'x'");
  EXPECT_EQ(rows[0].lpszStr, tricky);
  EXPECT_TRUE(
      std::regex_match(rows[0].logtime, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

TEST_F(SystemLogTest, RecorderTextIsEscapedOnTheTerminalAndStoredAsSent) {
  SystemLog log;
  OpenLog(log);
  const std::string server = "dvr\r\n|2024-01-01 00:00:00|INFO: [] :forged";
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // \x07CAM would draw the C and A into the escape.
  const std::string channel =
      "\x1b]0;owned\x07"
      "CAM\x9b";
  const std::string message = "No Record! \x1b[2J\x1b[31mred\r\nsecond line";
  ClearDebugOutput();
  log.LogServer(LOG_NOTE, server.c_str(), channel.c_str(), "%s", message.c_str());
  const std::vector<std::string> out = DebugOutput();
  ASSERT_EQ(out.size(), 3u);
  // CR, LF, ESC, BEL and the byte 0x9B each become \x and two upper-case hex digits, while the
  // pipes and brackets inside the names stay as they are. The first [^|]+ stands for the real time
  // stamp.
  EXPECT_TRUE(std::regex_match(
      out[0], std::regex(R"(\|[^|]+\|NOTE: dvr\\x0D\\x0A\|2024-01-01 00:00:00\|INFO: \[\] )"
                         R"(:forged\[\\x1B\]0;owned\\x07CAM\\x9B\] :)")))
      << out[0];
  EXPECT_EQ(out[1], "No Record! \\x1B[2J\\x1B[31mred\\x0D\\x0Asecond line");
  EXPECT_EQ(out[2], "\r\n");
  std::string all;
  for (const std::string& piece : out) all += piece;
  EXPECT_EQ(all.find_first_of("\x1b\x07"), std::string::npos);
  EXPECT_EQ(all.find('\n'), all.size() - 1);  // one line, whatever the texts held

  // Stored as sent; the page a log view shows holds it escaped.
  {
    // QueryLogPage would return the escaped form, so the stored bytes are read past it.
    SqliteDb db;
    db.open(Path("logdata").c_str());
    SqliteQuery q = db.query("select lpszSvr, szChannel, lpszStr from systemlog;");
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.fieldText(0), server);
    EXPECT_EQ(q.fieldText(1), channel);
    EXPECT_EQ(q.fieldText(2), message);
  }
  std::vector<LogRow> rows;
  // The filter takes the name as it was logged, control characters included, although the returned
  // row shows it escaped. An escaped name from a row would therefore not find its own entries.
  ASSERT_EQ(log.QueryLogPage(server.c_str(), 0, 1024, &rows), 1);
  EXPECT_EQ(rows[0].lpszSvr, "dvr\\x0D\\x0A|2024-01-01 00:00:00|INFO: [] :forged");
  EXPECT_EQ(rows[0].szChannel, "\\x1B]0;owned\\x07CAM\\x9B");
  EXPECT_EQ(rows[0].lpszStr, "No Record! \\x1B[2J\\x1B[31mred\\x0D\\x0Asecond line");
}

TEST_F(SystemLogTest, PageFilterIsTheExactServerName) {
  SystemLog log;
  OpenLog(log);
  log.LogServer(LOG_INFO, "Alpha", "", "1");
  log.LogServer(LOG_INFO, "alpha", "", "2");
  log.LogSystem(LOG_INFO, "3");
  log.LogServer(LOG_INFO, "Alpha", "ch", "4");
  log.LogServer(LOG_INFO, "Alpha ", "", "5");

  std::vector<LogRow> rows;
  // Entries 1 and 4 match. The lower-case name, the one with a trailing space and the system entry
  // with its empty server do not.
  ASSERT_EQ(log.QueryLogPage("Alpha", 0, 1024, &rows), 2);
  EXPECT_EQ(rows[0].lpszStr, "1");
  EXPECT_EQ(rows[1].lpszStr, "4");
  EXPECT_EQ(rows[1].szChannel, "ch");
  // Rows are appended: a name that matches nothing leaves the previous size.
  EXPECT_EQ(log.QueryLogPage("ALPHA", 0, 1024, &rows), 2);
  // The two rows from before plus all five entries make 7. The new ones start at index 2, so index
  // 4 is the third entry, "3".
  EXPECT_EQ(log.QueryLogPage(nullptr, 0, 1024, &rows), 7);
  EXPECT_EQ(rows[4].lpszStr, "3");
  EXPECT_EQ(rows[4].lpszSvr, "");
}

// A process killed in the middle of a transaction on the log: the entries
// written before are all there at the next open, and logging goes on.
TEST_F(SystemLogTest, KilledWriterLosesNoEntryAndLoggingGoesOn) {
  platform::SetDebugOutputCapture({});
  {
    // The scope closes this log before the child process opens the same database.
    SystemLog log;
    OpenLog(log);
    for (int i = 0; i < 50; ++i) log.LogSystem(LOG_INFO, "before %d", i);
  }
  // With a cache of 2 pages SQLite has to write changed pages out before a commit, so the 400 rows
  // of 300 characters reach the disk while still uncommitted. With a roomy cache the kill might
  // leave nothing to recover from.
  std::string sql = "PRAGMA cache_size=2; BEGIN;";
  for (int i = 0; i < 400; ++i)
    sql += "insert into systemlog(lpszStr) values('" + std::string(300, 'y') + "');";
  ASSERT_TRUE(testing::KillInsideTransaction(Path("logdata"), sql));

  SystemLog log;
  OpenLog(log);
  ASSERT_TRUE(log.IsDatabaseOpen());
  log.LogSystem(LOG_INFO, "after");
  std::vector<LogRow> rows;
  // 50 entries from before and one from after: none of the child's 400 uncommitted rows may show.
  ASSERT_EQ(log.QueryLogPage(nullptr, 0, 1024, &rows), 51);
  EXPECT_EQ(rows[0].lpszStr, "before 0");
  EXPECT_EQ(rows[49].lpszStr, "before 49");
  EXPECT_EQ(rows[50].lpszStr, "after");
}

TEST_F(SystemLogTest, PagesOf1024InInsertionOrder) {
  SystemLog log;
  OpenLog(log);
  platform::SetDebugOutputCapture({});
  // 2500 rows, which is two full pages and one of 452.
  constexpr int kRows = 2 * 1024 + 452;
  for (int i = 0; i < kRows; ++i) log.LogServer(LOG_INFO, i % 2 ? "odd" : "even", "", "%d", i);

  std::vector<int> pages;
  std::vector<LogRow> all;
  for (int offset = 0;; offset += 1024) {
    std::vector<LogRow> page;
    const int n = log.QueryLogPage(nullptr, offset, 1024, &page);
    ASSERT_GE(n, 0);
    // Ends the loop when the row count is an exact multiple of 1024 and the last full page is
    // followed by an empty one.
    if (n == 0) break;
    pages.push_back(n);
    all.insert(all.end(), page.begin(), page.end());
    if (n < 1024) break;
  }
  EXPECT_EQ(pages, (std::vector<int>{1024, 1024, 452}));
  ASSERT_EQ(all.size(), static_cast<size_t>(kRows));
  for (int i = 0; i < kRows; ++i) ASSERT_EQ(all[i].lpszStr, std::to_string(i));

  std::vector<LogRow> odd;
  // 1250 of the rows are odd, so 226 remain after the first 1024. The odd row at index k holds the
  // number 2k + 1, which makes the first one here 2049.
  ASSERT_EQ(log.QueryLogPage("odd", 1024, 1024, &odd), kRows / 2 - 1024);
  EXPECT_EQ(odd.front().lpszStr, std::to_string(2 * 1024 + 1));
}

// SystemLog remembers where the last page ended, so a page that follows on may be fetched
// differently from one that jumps. Whichever way it is fetched, a page must equal the same slice
// of the full listing. The calls mix following pages, overlaps, changes of filter and rows added
// in between.
TEST_F(SystemLogTest, PagesMatchTheirSliceWhateverTheOrderOfCalls) {
  SystemLog log;
  OpenLog(log);
  platform::SetDebugOutputCapture({});
  const char* names[] = {"a", "b", "c"};
  int next = 0;
  // The counter runs on across calls, so each message is unique and equals its row's position in
  // the unfiltered listing. The server follows from it: "a" gets 0, 3, 6 and so on.
  auto append = [&](int n) {
    for (int i = 0; i < n; ++i, ++next) log.LogServer(LOG_INFO, names[next % 3], "", "%d", next);
  };
  // All rows of a listing in one go, through a second connection so that
  // the pages of the first follow on from each other.
  SystemLog reference;
  OpenLog(reference);
  auto listing = [&](const char* server) {
    std::vector<LogRow> all;
    EXPECT_GE(reference.QueryLogPage(server, 0, 1 << 30, &all), 0);
    return all;
  };
  append(100);
  // Pages past the end are included. When "b" is first asked for there are 114 rows, 38 of them
  // its own: offset 21 gives 17 rows and offset 71 none. The 30 rows added then bring "b" to 48,
  // still short of 71.
  const struct {
    const char* server;
    int offset, count, appendAfter;
  } calls[] = {
      {nullptr, 0, 10, 0}, {nullptr, 10, 10, 5},   {nullptr, 20, 10, 0},  {"a", 0, 7, 0},
      {"a", 7, 7, 9},      {nullptr, 30, 10, 0},   {"a", 14, 7, 0},       {"b", 14, 7, 0},
      {"b", 21, 50, 0},    {"b", 71, 5, 30},       {"b", 71, 5, 0},       {nullptr, 10, 10, 0},
      {nullptr, 20, 3, 0}, {nullptr, 23, 1000, 0}, {nullptr, 200, 10, 0},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(std::string(c.server ? c.server : "all") + " " + std::to_string(c.offset));
    std::vector<LogRow> page;
    const int n = log.QueryLogPage(c.server, c.offset, c.count, &page);
    ASSERT_GE(n, 0);
    // Taken before the next append, so that page and listing describe the same rows.
    const std::vector<LogRow> now = listing(c.server);
    std::vector<std::string> expected, got;
    for (int i = c.offset; i < c.offset + c.count && i < static_cast<int>(now.size()); ++i)
      expected.push_back(now[i].lpszStr);
    for (const LogRow& row : page) got.push_back(row.lpszStr);
    EXPECT_EQ(got, expected);
    append(c.appendAfter);
  }
}

TEST_F(SystemLogTest, WithoutDatabaseOnlyTheDebuggerHearsIt) {
  SystemLog notOpened;
  // Three rows are there beforehand to show that a failing query leaves the caller's vector as it
  // was.
  std::vector<LogRow> rows(3);
  EXPECT_EQ(notOpened.QueryLogPage(nullptr, 0, 1024, &rows), -1);
  ClearDebugOutput();
  // Logging without a database still returns 0; -1 is kept for messages that are too long.
  EXPECT_EQ(notOpened.LogSystem(LOG_ERROR, "before open"), 0);
  EXPECT_EQ(DebugOutput().size(), 3u);

  // A folder named logdata cannot be opened as a database.
  std::filesystem::create_directory(Path("logdata"));
  SystemLog log;
  OpenLog(log);
  EXPECT_FALSE(log.IsDatabaseOpen());
  EXPECT_EQ(log.LogSystem(LOG_INFO, "still logged"), 0);
  EXPECT_EQ(log.QueryLogPage(nullptr, 0, 1024, &rows), -1);
  EXPECT_EQ(rows.size(), 3u);
}

TEST_F(SystemLogTest, TextLogStartMarker) {
  const std::string marker = "\r\n\r\n\r\nNEW WRITE BEGIN\r\n";
  {
    SCOPED_TRACE("ToFile 1, Override 0: appends to a non-empty file");
    WriteSettings("SysPara.ini", "[LogFile]\r\nToFile=1\r\nOverride=0\r\n");
    std::ofstream(Path("Stowage.txt"), std::ios::binary) << "earlier";
    // Each start has its own log, destroyed before the next. Both find a file with content, so
    // each adds one marker, and the entry itself never goes to the text file.
    for (int start = 0; start < 2; ++start) {
      SystemLog log;
      OpenLog(log);
      EXPECT_EQ(log.ToFile(), 1);
      EXPECT_EQ(log.OverrideFile(), 0);
      log.Log("not in the text file");
    }
    EXPECT_EQ(ReadFile("Stowage.txt"), "earlier" + marker + marker);
  }
  {
    SCOPED_TRACE("ToFile 1, Override 0: a new file stays empty");
    // The file has to be absent: the marker is only for separating a new start from earlier
    // content.
    std::filesystem::remove(Path("Stowage.txt"));
    SystemLog log;
    OpenLog(log);
    // Needed beside the next check, because ReadFile returns "" for a missing file too.
    EXPECT_TRUE(std::filesystem::exists(Path("Stowage.txt")));
    EXPECT_EQ(ReadFile("Stowage.txt"), "");
  }
  {
    SCOPED_TRACE("ToFile 1, Override 1: emptied at every start");
    WriteSettings("SysPara.ini", "[LogFile]\r\nToFile=1\r\nOverride=1\r\n");
    std::ofstream(Path("Stowage.txt"), std::ios::binary) << "earlier";
    SystemLog log;
    OpenLog(log);
    EXPECT_EQ(ReadFile("Stowage.txt"), "");
  }
  {
    SCOPED_TRACE("ToFile 0: the file is left alone");
    WriteSettings("SysPara.ini", "[LogFile]\r\nToFile=0\r\n");
    std::ofstream(Path("Stowage.txt"), std::ios::binary) << "earlier";
    SystemLog log;
    OpenLog(log);
    EXPECT_EQ(ReadFile("Stowage.txt"), "earlier");
  }
  {
    SCOPED_TRACE("No settings: ToFile 0, Override 1");
    std::filesystem::remove(Path("SysPara.ini"));
    SystemLog log;
    OpenLog(log);
    EXPECT_EQ(log.ToFile(), 0);
    EXPECT_EQ(log.OverrideFile(), 1);
  }
}

// lstat reports on a link itself and not on its target. A missing file gives 0xFFFF, which is
// above the highest possible 07777 and so fails any comparison with a real mode.
unsigned ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

TEST_F(SystemLogTest, FilesAreSixFortyWhateverTheUmaskAndNoLinkIsFollowed) {
  WriteSettings("SysPara.ini", "[LogFile]\r\nToFile=1\r\nOverride=0\r\n");
  // With a umask of 0 nothing trims the mode a file is created with, so any bit beyond 0640 would
  // show.
  const mode_t saved = umask(0);
  {
    SystemLog log;
    OpenLog(log);
    log.Log("one entry, so the write-ahead files exist");
    // Checked while the log is open, because SQLite removes the -wal and -shm files when the last
    // connection closes normally.
    for (const char* name : {"logdata", "logdata-wal", "logdata-shm", "Stowage.txt"})
      EXPECT_EQ(ModeOf(Path(name)), 0640u) << name;
  }
  // Left wider by an earlier start: held to 0640 at the next.
  umask(022);
  chmod(Path("logdata").c_str(), 0666);
  chmod(Path("Stowage.txt").c_str(), 0644);
  {
    SystemLog log;
    OpenLog(log);
    log.Log("again");
    for (const char* name : {"logdata", "logdata-wal", "logdata-shm", "Stowage.txt"})
      EXPECT_EQ(ModeOf(Path(name)), 0640u) << name;
  }
  // The umask belongs to the whole process and would carry over into later tests. The checks above
  // are EXPECTs, which do not return early, so a failed one still gets here.
  umask(saved);

  // Links in place of the files lead nowhere.
  std::filesystem::create_directory(Path("elsewhere"));
  std::ofstream(Path("elsewhere/victim"), std::ios::binary) << "keep";
  // create_symlink fails on a name that exists. Removing a name that is already gone is no error.
  for (const char* name : {"logdata", "logdata-wal", "logdata-shm", "Stowage.txt"})
    std::filesystem::remove(Path(name));
  std::filesystem::create_symlink(Path("elsewhere/victim"), Path("Stowage.txt"));
  std::filesystem::create_symlink(Path("elsewhere/victim"), Path("logdata"));
  {
    SystemLog log;
    OpenLog(log);
    EXPECT_FALSE(log.IsDatabaseOpen());
    log.Log("only on the debugger output");
  }
  // Now the database name is free and only its write-ahead file is a link; that alone must keep
  // the database from opening.
  std::filesystem::remove(Path("logdata"));
  std::filesystem::create_symlink(Path("elsewhere/victim"), Path("logdata-wal"));
  {
    SystemLog log;
    OpenLog(log);
    EXPECT_FALSE(log.IsDatabaseOpen());
  }
  EXPECT_EQ(ReadFile("elsewhere/victim"), "keep");
}

TEST_F(SystemLogTest, WritersOnSeveralThreadsWhilePagesAreRead) {
  SystemLog log;
  OpenLog(log);
  platform::SetDebugOutputCapture({});
  constexpr int kWriters = 4;
  constexpr int kEach = 300;
  // Each writer counts itself out after its last entry, which tells the reading loop when to stop.
  std::atomic<int> running{kWriters};
  std::vector<std::thread> writers;
  writers.reserve(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const std::string name = "server" + std::to_string(w);
      for (int i = 0; i < kEach; ++i) log.LogServer(LOG_INFO, name.c_str(), "", "%d", i);
      --running;
    });
  }
  int reads = 0;
  // The second condition makes sure of at least one read even when the writers finish first.
  while (running > 0 || reads == 0) {
    std::vector<LogRow> rows;
    // A page of 1024 has room for all 300 entries of a writer, so each read starts at entry 0 and
    // must see an unbroken run from there.
    const int n = log.QueryLogPage("server1", 0, 1024, &rows);
    ASSERT_GE(n, 0);
    // A page never holds a half-written row, and one writer's rows keep order.
    for (int i = 0; i < n; ++i) ASSERT_EQ(rows[i].lpszStr, std::to_string(i));
    ++reads;
  }
  for (auto& t : writers) t.join();
  std::vector<LogRow> rows;
  // Asks for 10 more than the expected 1200, so that surplus rows would show up.
  EXPECT_EQ(log.QueryLogPage(nullptr, 0, kWriters * kEach + 10, &rows), kWriters * kEach);
}

}  // namespace
}  // namespace persistence
