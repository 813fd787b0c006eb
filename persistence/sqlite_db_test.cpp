/*
 * Runs the SQLite layer against a real database in a temporary folder, and against closed or empty
 * objects without one. Failures are caught by Thrown(), which returns the exception so that code
 * and message can be compared exactly. The tests pin down row walking, scalar conversion, error
 * texts, ownership of messages and quoting.
 */
#include "persistence/sqlite_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "persistence/testing/temp_folder_test.h"

namespace persistence {
namespace {

// Runs body, which must throw; returns the exception.
template <typename Body>
SqliteException Thrown(Body&& body) {
  try {
    body();
  } catch (const SqliteException& e) {
    // Returned by value, so the copy constructor must give it a message that outlives the caught
    // exception.
    return e;
  }
  ADD_FAILURE() << "no SqliteException";
  // ADD_FAILURE does not leave the function, so a placeholder is still needed as the result.
  return SqliteException(-1, "none");
}

// Opens a new database for each test. db_ is a member, so queries local to a test body are
// finalized before the connection closes.
class SqliteDbTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    db_.open(Path("test.db").c_str());
  }
  SqliteDb db_;
};

TEST_F(SqliteDbTest, TableExistsOnlyAfterCreate) {
  EXPECT_TRUE(db_.isOpen());
  EXPECT_FALSE(db_.tableExists("t"));
  EXPECT_EQ(db_.execute("create table t(a int, b text);"), 0);
  EXPECT_TRUE(db_.tableExists("t"));
  // An unescaped quote would break the SQL and throw; here the name is simply not found.
  EXPECT_FALSE(db_.tableExists("T'"));
}

TEST_F(SqliteDbTest, ExecuteReturnsChangedRows) {
  db_.execute("create table t(a int);");
  EXPECT_EQ(db_.execute("insert into t values(1);"), 1);
  db_.execute("insert into t values(2);");
  db_.execute("insert into t values(3);");
  // Rows 2 and 3 match, so the count covers this statement only, not the inserts before it.
  EXPECT_EQ(db_.execute("delete from t where a > 1;"), 2);
  EXPECT_EQ(db_.queryInt("select count(*) from t;"), 1);
}

TEST_F(SqliteDbTest, QueryWalksRowsAndNullFallsBack) {
  db_.execute("create table t(a int, b text);");
  db_.execute("insert into t values(1, 'one');");
  db_.execute("insert into t values(2, NULL);");
  SqliteQuery q = db_.query("select a, b from t order by a;");
  // query() has already stepped to the first row; no nextRow() is needed before reading.
  ASSERT_FALSE(q.eof());
  EXPECT_EQ(q.fieldCount(), 2);
  EXPECT_STREQ(q.fieldText(0), "1");
  EXPECT_STREQ(q.fieldText("b"), "one");
  EXPECT_EQ(q.fieldType(0), SQLITE_INTEGER);
  q.nextRow();
  ASSERT_FALSE(q.eof());
  EXPECT_EQ(q.fieldText(1), nullptr);
  EXPECT_EQ(q.fieldType(1), SQLITE_NULL);
  EXPECT_STREQ(q.fieldTextOr(1, "none"), "none");
  EXPECT_STREQ(q.fieldTextOr("b", "none"), "none");
  // The integer 2 is not NULL, so it comes back as text and the fallback is ignored.
  EXPECT_STREQ(q.fieldTextOr("a", "none"), "2");
  q.nextRow();
  EXPECT_TRUE(q.eof());
  q.finalize();
  // After finalize() even eof() throws, because the statement is gone.
  EXPECT_EQ(Thrown([&] { q.eof(); }).errorCode(), kDbLayerError);
}

TEST_F(SqliteDbTest, QueryWithoutRowIsAtEofWithItsColumns) {
  db_.execute("create table t(a int, b text, c text);");
  SqliteQuery q = db_.query("select * from t;");
  EXPECT_TRUE(q.eof());
  // The column count comes from the compiled statement, so it is known without any row.
  EXPECT_EQ(q.fieldCount(), 3);
}

TEST_F(SqliteDbTest, FieldAccessOutsideTheColumnsThrows) {
  db_.execute("create table t(a int, b text);");
  db_.execute("insert into t values(1, 'x');");
  SqliteQuery q = db_.query("select a, b from t;");
  // With two columns, these are the nearest indexes outside the valid 0 and 1.
  for (int index : {-1, 2}) {
    SqliteException e = Thrown([&] { q.fieldText(index); });
    EXPECT_EQ(e.errorCode(), kDbLayerError);
    EXPECT_STREQ(e.errorMessage(), "DBLAYER_ERROR[1000]: Invalid field index requested");
    EXPECT_EQ(Thrown([&] { q.fieldType(index); }).errorCode(), kDbLayerError);
  }
  // Wrong case, an unknown column and a null name all end in the same error.
  for (const char* name : {"A", "c", static_cast<const char*>(nullptr)}) {
    SqliteException e = Thrown([&] { q.fieldIndex(name); });
    EXPECT_STREQ(e.errorMessage(), "DBLAYER_ERROR[1000]: Invalid field name requested");
  }
  EXPECT_EQ(q.fieldIndex("b"), 1);
}

TEST_F(SqliteDbTest, QueryIntWithoutRowThrows) {
  db_.execute("create table t(a int);");
  SqliteException e = Thrown([&] { db_.queryInt("select a from t;"); });
  EXPECT_EQ(e.errorCode(), kDbLayerError);
  EXPECT_STREQ(e.errorMessage(), "DBLAYER_ERROR[1000]: Invalid scalar query");
  // The text cannot become an integer, so SQLite stores it unchanged in the int column; queryInt()
  // then reads its leading digits.
  db_.execute("insert into t values('12abc');");
  EXPECT_EQ(db_.queryInt("select a from t;"), 12);
  db_.execute("update t set a = NULL;");
  EXPECT_EQ(db_.queryInt("select a from t;"), 0);
}

TEST_F(SqliteDbTest, SyntaxErrorsCarrySqliteError) {
  SqliteException fromQuery = Thrown([&] { db_.query("selec 1;"); });
  EXPECT_EQ(fromQuery.errorCode(), SQLITE_ERROR);
  EXPECT_EQ(std::string(fromQuery.errorMessage()).rfind("SQLITE_ERROR[1]: ", 0), 0u);

  SqliteException fromPrepare = Thrown([&] { db_.prepare("selec 1;"); });
  EXPECT_EQ(fromPrepare.errorCode(), SQLITE_ERROR);
  // prepare() passes no detail, so the message ends after the colon. query() compiles through
  // prepare() and gives the same; execute() below carries SQLite's own text.
  EXPECT_STREQ(fromPrepare.errorMessage(), "SQLITE_ERROR[1]: ");

  SqliteException fromExecute = Thrown([&] { db_.execute("creat table x(a);"); });
  EXPECT_EQ(fromExecute.errorCode(), SQLITE_ERROR);
  EXPECT_NE(std::string(fromExecute.errorMessage()).find("syntax error"), std::string::npos);
}

TEST_F(SqliteDbTest, ConstraintFailureInExecute) {
  db_.execute("create table t(k text primary key);");
  db_.execute("insert into t values('a');");
  SqliteException e = Thrown([&] { db_.execute("insert into t values('a');"); });
  // The low byte is the primary code, so this holds with extended codes too: 1555 & 0xFF is 19,
  // SQLITE_CONSTRAINT.
  EXPECT_EQ(e.errorCode() & 0xFF, SQLITE_CONSTRAINT);
}

TEST(SqliteDbClosedTest, EveryOperationNeedsAnOpenDatabase) {
  SqliteDb db;
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(db.close(), 0);
  const char* expected = "DBLAYER_ERROR[1000]: Database not open";
  EXPECT_STREQ(Thrown([&] { db.execute("select 1;"); }).errorMessage(), expected);
  EXPECT_STREQ(Thrown([&] { db.prepare("select 1;"); }).errorMessage(), expected);
  EXPECT_STREQ(Thrown([&] { db.query("select 1;"); }).errorMessage(), expected);
  // queryInt() and tableExists() have no check of their own; both reach checkOpen() through
  // query() and prepare().
  EXPECT_STREQ(Thrown([&] { db.queryInt("select 1;"); }).errorMessage(), expected);
  EXPECT_STREQ(Thrown([&] { db.tableExists("t"); }).errorMessage(), expected);
}

TEST_F(SqliteDbTest, OpenFailureClearsTheOpenedFlag) {
  SqliteDb db;
  // The missing folder is not an error PrepareDatabaseFile() reports, so the code and text come
  // from SQLite's failed open.
  SqliteException e = Thrown([&] { db.open(Path("missing/folder/x.db").c_str()); });
  EXPECT_EQ(e.errorCode(), SQLITE_CANTOPEN);
  EXPECT_EQ(std::string(e.errorMessage()).rfind("SQLITE_CANTOPEN[14]: ", 0), 0u);
  EXPECT_FALSE(db.isOpen());
}

TEST(SqliteQueryTest, WithoutStatementEveryOperationThrows) {
  SqliteQuery q;
  const char* expected = "DBLAYER_ERROR[1000]: Null Virtual Machine pointer";
  // A default-made query has no statement, and that is checked before the index or name.
  EXPECT_STREQ(Thrown([&] { q.fieldCount(); }).errorMessage(), expected);
  EXPECT_STREQ(Thrown([&] { q.fieldText(0); }).errorMessage(), expected);
  EXPECT_STREQ(Thrown([&] { q.fieldIndex("a"); }).errorMessage(), expected);
  EXPECT_STREQ(Thrown([&] { q.nextRow(); }).errorMessage(), expected);
  q.finalize();  // nothing held: no throw
}

TEST(SqliteExceptionTest, NamesAndCopies) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{0, "SQLITE_OK"},        {5, "SQLITE_BUSY"},    {14, "SQLITE_CANTOPEN"},
               {25, "SQLITE_RANGE"},    {100, "SQLITE_ROW"},   {101, "SQLITE_DONE"},
               {1000, "DBLAYER_ERROR"}, {26, "UNKNOWN_ERROR"}, {-1, "UNKNOWN_ERROR"},
               {2067, "UNKNOWN_ERROR"}};
  for (const auto& c : cases) EXPECT_STREQ(SqliteException::codeName(c.code), c.name) << c.code;

  SqliteException original(5, nullptr);
  EXPECT_STREQ(original.errorMessage(), "SQLITE_BUSY[5]: ");
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is under test
  SqliteException copy(original);
  // Starts with a message of its own, which the assignment has to free and replace.
  SqliteException assigned(1, "x");
  assigned = original;
  EXPECT_STREQ(copy.errorMessage(), "SQLITE_BUSY[5]: ");
  EXPECT_STREQ(assigned.errorMessage(), "SQLITE_BUSY[5]: ");
  // Different addresses prove a deep copy; a shared pointer would be freed twice.
  EXPECT_NE(copy.errorMessage(), original.errorMessage());
  EXPECT_EQ(assigned.errorCode(), 5);

  char* detail = sqlite3_mprintf("%s", "allocated");
  SqliteException owning(1, detail, true);  // frees detail; ASan catches a leak
  EXPECT_STREQ(owning.errorMessage(), "SQLITE_ERROR[1]: allocated");
}

TEST_F(SqliteDbTest, FormattedTextQuotesOutsideText) {
  db_.execute("create table t(name text);");
  SqliteText sql;
  // Pasted in plainly, this would close the string and drop the table. %Q doubles both quotes, so
  // it stays a single value.
  const char* name = "O'Brien'); drop table t; --";
  db_.execute(sql.format("insert into t values(%Q);", name));
  EXPECT_TRUE(db_.tableExists("t"));
  // Reusing sql frees the INSERT text, which is fine because that statement has already run.
  SqliteQuery q = db_.query(sql.format("select name from t where name=%Q;", name));
  ASSERT_FALSE(q.eof());
  EXPECT_STREQ(q.fieldText(0), name);
  EXPECT_STREQ(sql.format("%d-%s", 7, "x"), "7-x");
  // text() returns the result of the latest format() call.
  EXPECT_STREQ(sql.text(), "7-x");
}

}  // namespace
}  // namespace persistence
