/*
 * Serves the system log in pages: ParseLogFilter turns query parameters into a checked LogFilter,
 * QueryLog runs it as one fixed SQL statement, and LogPageJson writes the resulting page out.
 * Paging goes by row key: a page's nextBefore comes back as the next request's before. Failures
 * come back as nullopt with a text in *error. The connection is opened and closed within each
 * query, so no state is kept between calls.
 */
#include "web/log_query.h"

#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <memory>

#include "platform/printable_text.h"
#include "web/json_text.h"

namespace web {

namespace {

// "YYYY-MM-DD HH:MM:SS", or its first part alone (a day, or a day and hours
// and minutes): the log's times compare as text.
bool IsTimeBound(const std::string& text) {
  // The accepted lengths 10, 16 and 19 are the shape cut after the day, the minute and the second,
  // so one pattern serves all three.
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != 10 && text.size() != 16 && text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    // A digit must stand exactly where the shape has 'd'; the next test then compares the
    // separators, so a 'T' in place of the space is refused.
    if ((kShape[i] == 'd') != digit) return false;
    if (!digit && text[i] != kShape[i]) return false;
  }
  return true;
}

template <typename Number>
bool ParseNumber(const std::string& text, Number* value) {
  const char* end = text.data() + text.size();
  // from_chars stops at the first character it can't use, so "10x" parses as 10 with rest at the
  // 'x'; asking for rest == end refuses it. An overflowing number sets problem, and an empty text
  // is an error too.
  auto [rest, problem] = std::from_chars(text.data(), end, *value);
  return problem == std::errc() && rest == end;
}

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

std::string ColumnText(sqlite3_stmt* statement, int column) {
  // SQLite returns a null pointer for a NULL column, and a std::string must not be built from one.
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

std::optional<LogFilter> ParseLogFilter(const std::multimap<std::string, std::string>& params,
                                        std::string* error) {
  LogFilter filter;
  // Equal names keep their order in a multimap, so a repeated parameter is checked each time and
  // the last value stands.
  for (const auto& [name, value] : params) {
    if (value.size() > kMaxFilterText) {
      *error = name + " is too long";
      return std::nullopt;
    }
    bool good = true;
    if (name == "server") {
      filter.server = value;
    } else if (name == "channel") {
      filter.channel = value;
    } else if (name == "q") {
      filter.text = value;
    } else if (name == "level") {
      // An empty level means every level, but a written "-1" is refused: that value is only the
      // filter's inner mark for no level.
      good = value.empty() ||
             (ParseNumber(value, &filter.level) && filter.level >= 0 && filter.level <= 3);
      if (value.empty()) filter.level = -1;
    } else if (name == "from") {
      filter.from = value;
      good = value.empty() || IsTimeBound(value);
    } else if (name == "to") {
      filter.to = value;
      good = value.empty() || IsTimeBound(value);
    } else if (name == "before") {
      good = ParseNumber(value, &filter.before) && filter.before >= 0;
    } else if (name == "limit") {
      good = ParseNumber(value, &filter.limit) && filter.limit >= 1 && filter.limit <= kMaxLogPage;
    } else {
      *error = "unknown parameter " + name;
      return std::nullopt;
    }
    if (!good) {
      *error = "bad " + name;
      return std::nullopt;
    }
  }
  return filter;
}

std::optional<LogPage> QueryLog(const std::string& databasePath, const LogFilter& filter,
                                std::string* error) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(databasePath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // Owned before the result is looked at, since SQLite usually hands out a handle even when
  // opening fails, and it has to be closed. The error text comes from the code alone, as the
  // handle may be null.
  std::unique_ptr<sqlite3, DatabaseCloser> db(raw);
  if (opened != SQLITE_OK) {
    *error = std::string("log not readable: ") + sqlite3_errstr(opened);
    return std::nullopt;
  }
  // Waits up to two seconds for a lock held by another connection, such as one writing the log,
  // before giving up.
  sqlite3_busy_timeout(db.get(), 2000);
  // Every outside value is a bound parameter; an unused filter binds NULL.
  // The upper time bound of a day or a minute takes the whole of it.
  constexpr const char* kSql =
      "select indexno, logtime, emType, lpszSvr, szChannel, lpszStr from systemlog"
      " where (?1 is null or lpszSvr = ?1) and (?2 is null or szChannel = ?2)"
      " and (?3 is null or emType = ?3) and (?4 is null or logtime >= ?4)"
      " and (?5 is null or substr(logtime, 1, length(?5)) <= ?5)"
      " and (?6 is null or instr(lpszStr, ?6) > 0) and (?7 is null or indexno < ?7)"
      " order by indexno desc limit ?8";
  sqlite3_stmt* rawStatement = nullptr;
  if (sqlite3_prepare_v2(db.get(), kSql, -1, &rawStatement, nullptr) != SQLITE_OK) {
    *error = std::string("log not readable: ") + sqlite3_errmsg(db.get());
    return std::nullopt;
  }
  // Declared after db and so destroyed before it: sqlite3_close refuses to close a connection that
  // still has an unfinalized statement.
  std::unique_ptr<sqlite3_stmt, StatementCloser> statement(rawStatement);
  auto bindText = [&](int index, const std::string& value) {
    // A parameter that is never bound is NULL in SQLite, which switches its condition off.
    if (!value.empty())
      sqlite3_bind_text(statement.get(), index, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT);
  };
  bindText(1, filter.server);
  bindText(2, filter.channel);
  if (filter.level >= 0) sqlite3_bind_int(statement.get(), 3, filter.level);
  // A shorter text sorts before a longer one that begins with it, so "2027-01-02" already lets in
  // "2027-01-02 00:00:00".
  bindText(4, filter.from);
  // Only as much of the row's time as the bound is long gets compared: for "2027-01-01", a row of
  // 23:59:59 that day is cut to an equal text and kept.
  bindText(5, filter.to);
  bindText(6, filter.text);
  if (filter.before > 0) sqlite3_bind_int64(statement.get(), 7, filter.before);
  // One row more than asked tells whether a next page exists.
  sqlite3_bind_int(statement.get(), 8, filter.limit + 1);

  LogPage page;
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    // This is the extra row; it is not returned. With limit 2 and keys 5, 4, 3, it is row 3 that
    // ends the loop, and nextBefore becomes 4, so the next page starts at 3. The limit must be at
    // least 1, as ParseLogFilter ensures, because back() needs an entry.
    if (static_cast<int>(page.entries.size()) == filter.limit) {
      page.nextBefore = page.entries.back().key;
      break;
    }
    LogEntry entry;
    entry.key = sqlite3_column_int64(statement.get(), 0);
    entry.time = ColumnText(statement.get(), 1);
    entry.level = sqlite3_column_int(statement.get(), 2);
    entry.server = ColumnText(statement.get(), 3);
    entry.channel = ColumnText(statement.get(), 4);
    entry.message = ColumnText(statement.get(), 5);
    page.entries.push_back(std::move(entry));
  }
  // After the break above step is still SQLITE_ROW, which is a success as well. Anything else but
  // SQLITE_DONE drops the rows read so far instead of passing off a part as the page.
  if (step != SQLITE_ROW && step != SQLITE_DONE) {
    *error = std::string("log not readable: ") + sqlite3_errmsg(db.get());
    return std::nullopt;
  }
  return page;
}

std::string LogPageJson(const LogPage& page) {
  std::string out = "{\"entries\":[";
  for (std::size_t i = 0; i < page.entries.size(); ++i) {
    const LogEntry& e = page.entries[i];
    if (i > 0) out += ',';
    // PrintableText runs before JsonString, so the escaping is applied to the final text.
    out += "{\"key\":" + std::to_string(e.key) +
           ",\"time\":" + JsonString(platform::PrintableText(e.time)) +
           ",\"level\":" + std::to_string(e.level) +
           ",\"server\":" + JsonString(platform::PrintableText(e.server)) +
           ",\"channel\":" + JsonString(platform::PrintableText(e.channel)) +
           ",\"message\":" + JsonString(platform::PrintableText(e.message)) + "}";
  }
  return out + "],\"next\":" + std::to_string(page.nextBefore) + "}";
}

}  // namespace web
