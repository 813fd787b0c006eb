/*
 * Runs the store functions against real database files in a temporary folder. The fixture's
 * helpers open connections of their own to count rows or plant text the store would not write
 * itself, and the tests then compare what the store returns, logs and leaves on disk. Tests about
 * protection switch key files with SetKeyFileForTests and search the captured debug output for the
 * log lines. Later tests cover damaged files, a writer killed in mid-transaction, and several
 * threads saving at once.
 */
#include "persistence/config_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "persistence/blob_codec.h"
#include "persistence/sqlite_db.h"
#include "persistence/testing/crash_in_transaction.h"
#include "persistence/testing/temp_folder_test.h"
#include "platform/data_protection.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

namespace persistence {
namespace {

// Fills fields on both sides of the load rule: the channel count, channel names, wCount2 and
// wCount3 are cleared by LoadServerList, while block2 and block3 must come back. The record starts
// zeroed and strncpy gets one byte less than the array, so each text stays terminated. The 0x27 is
// a single quote, a byte the encoded text may not contain.
ServerInfo MakeServer(const char* name, const char* password) {
  ServerInfo info{};
  std::strncpy(info.szName, name, sizeof(info.szName) - 1);
  std::strncpy(info.szAddress, "192.168.1.20", sizeof(info.szAddress) - 1);
  std::strncpy(info.szUser, "admin", sizeof(info.szUser) - 1);
  std::strncpy(info.szPassword, password, sizeof(info.szPassword) - 1);
  info.wPort = 8000;
  info.wDeviceType = DH_DEVICE;
  info.reserved[17] = 0x27;
  info.wChannelCount = 4;
  std::strcpy(info.szChannelName[0], "door");
  info.wCount2 = 9;
  info.block2[0] = 0xAB;
  info.wCount3 = 7;
  info.block3[100] = 0xCD;
  return info;
}

// Each cell is (ch + cell + seed) % 6, so with seed 1 channel 3 holds 2 in cell 4 (8 % 6). Only
// the seed varies between plans; two seeds that differ by a multiple of 6 would give the same plan
// and prove nothing about replacement.
BackupPlan MakePlan(std::uint8_t seed) {
  BackupPlan plan{};
  for (int ch = 0; ch < kMaxChannels; ++ch)
    for (int cell = 0; cell < 7 * 24; ++cell)
      plan.rows[ch].cells[cell] = static_cast<std::uint8_t>((ch + cell + seed) % 6);
  plan.rows[3].opaque[1] = 0x27;
  plan.channelCount = 16;
  plan.startDate = {2024, 3, 0, 1, 0, 0, 0, 0};
  plan.endWay = 1;
  return plan;
}

// Looks at each byte, padding included, so it also shows that no part of an earlier plan survives
// the zero fill.
bool IsZero(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

class ConfigStoreTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Taken after the base SetUp, because what that prepares may decide which folder ProgramFolder
    // names.
    db_ = ToDatabasePath(platform::JoinPath(platform::ProgramFolder(), "AutoBackup.db"));
  }

  // Reads through a connection of its own, so it sees what a store call committed, not what it
  // merely attempted.
  int Scalar(const std::string& sql) {
    SqliteDb db;
    db.open(db_.c_str());
    return db.queryInt(sql.c_str());
  }
  bool TableExists(const char* table) {
    SqliteDb db;
    db.open(db_.c_str());
    return db.tableExists(table);
  }
  void Exec(const std::string& sql) {
    SqliteDb db;
    db.open(db_.c_str());
    db.execute(sql.c_str());
  }
  // Stores text as the data of name in table (created as the stores do).
  void PutRow(const char* table, const std::string& name, const std::string& text) {
    // The text goes in as given, without a pass through the codec, which is how malformed rows get
    // into the table.
    SqliteDb db;
    db.open(db_.c_str());
    SqliteText sql;
    if (!db.tableExists(table))
      db.execute(sql.format("create table %s(devsvrname char(48) primary key, data blob);", table));
    db.execute(sql.format("delete from %s where devsvrname=%Q;", table, name.c_str()));
    db.execute(sql.format("insert into %s values(%Q,%Q);", table, name.c_str(), text.c_str()));
  }
  // The returned string is its own copy, so it outlives the blob whose buffer encoded() points
  // into.
  std::string Encoded(const void* data, int size) {
    SqliteBlob blob;
    blob.setRaw(data, size);
    return blob.encoded();
  }

  // Collects what the callback receives. The return code comes back separately, because an empty
  // list can mean either no table (0) or no readable row (1).
  std::vector<ServerInfo> LoadAll(int* result = nullptr) {
    std::vector<ServerInfo> loaded;
    const int r = LoadServerList(db_, [&](const ServerInfo& info) { loaded.push_back(info); });
    if (result) *result = r;
    return loaded;
  }

  std::string db_;
};

TEST_F(ConfigStoreTest, ServerListRoundTripClearsDeviceInformation) {
  int result = -1;
  EXPECT_TRUE(LoadAll(&result).empty());
  EXPECT_EQ(result, 0);  // no table yet

  const ServerInfo a = MakeServer("north", "pw-a");
  const ServerInfo b = MakeServer("south", "pw-b");
  // The null entry stands for an empty slot and must be skipped without ending the list: south,
  // which comes after it, is expected below.
  ASSERT_EQ(SaveServerList(db_, {&a, nullptr, &b}), 1);
  EXPECT_TRUE(TableExists("devsvrtable"));

  const std::vector<ServerInfo> loaded = LoadAll(&result);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_STREQ(loaded[0].szName, "north");
  EXPECT_STREQ(loaded[1].szName, "south");
  EXPECT_STREQ(loaded[1].szPassword, "pw-b");

  // Everything travels but the device-information fields filled at login.
  ServerInfo expected = b;
  expected.wChannelCount = 0;
  std::memset(expected.szChannelName, 0, sizeof(expected.szChannelName));
  expected.wCount2 = 0;
  expected.wCount3 = 0;
  // Comparing whole records catches a field cleared by mistake as well as one left uncleared.
  EXPECT_EQ(std::memcmp(&loaded[1], &expected, sizeof(expected)), 0);
  EXPECT_EQ(loaded[1].block2[0], 0xAB);
}

// The second save must replace the rows, not add to them, so the count stays at 3. The third
// leaves out b, whose row can be read with the current key and is therefore deleted.
TEST_F(ConfigStoreTest, SavingAgainLeavesOneRowPerServer) {
  const ServerInfo a = MakeServer("a", "1"), b = MakeServer("b", "2"), c = MakeServer("c", "3");
  ASSERT_EQ(SaveServerList(db_, {&a, &b, &c}), 1);
  ASSERT_EQ(SaveServerList(db_, {&a, &b, &c}), 1);
  EXPECT_EQ(Scalar("select count(*) from devsvrtable;"), 3);
  ASSERT_EQ(SaveServerList(db_, {&c, &a}), 1);
  EXPECT_EQ(Scalar("select count(*) from devsvrtable;"), 2);
  EXPECT_EQ(Scalar("select count(*) from devsvrtable where devsvrname='b';"), 0);
  EXPECT_EQ(LoadAll().size(), 2u);
}

TEST_F(ConfigStoreTest, StoredServerIsProtected) {
  const ServerInfo a = MakeServer("vault", "s3cret-password");
  ASSERT_EQ(SaveServerList(db_, {&a}), 1);
  SqliteDb db;
  db.open(db_.c_str());
  SqliteQuery q = db.query("select data from devsvrtable;");
  ASSERT_FALSE(q.eof());
  SqliteBlob blob;
  blob.setEncoded(q.fieldText(0));
  const std::uint8_t* bytes = blob.decoded();
  const platform::Bytes stored(bytes, bytes + blob.rawLength());
  EXPECT_TRUE(platform::IsProtectedData(stored));
  // The search runs on the decoded bytes, not on the column's text: the codec shifts each byte by
  // an offset, so a password stored in the clear could go unnoticed in the encoded form.
  const std::string asText(stored.begin(), stored.end());
  EXPECT_EQ(asText.find("s3cret-password"), std::string::npos);
}

// Plants the bare struct, encoded but not protected. ReadServerRow recognises it by its exact size
// and skips UnprotectData; the channel count of 4 is still cleared, as for a protected row.
TEST_F(ConfigStoreTest, OlderUnprotectedRecordLoadsAsIs) {
  ServerInfo old = MakeServer("legacy", "plain");
  PutRow("devsvrtable", "legacy", Encoded(&old, sizeof(old)));
  const std::vector<ServerInfo> loaded = LoadAll();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_STREQ(loaded[0].szPassword, "plain");
  EXPECT_EQ(loaded[0].wChannelCount, 0);
}

TEST_F(ConfigStoreTest, UnreadableRowsAreSkippedAndNamed) {
  // One row protected with another key, one tampered, one badly encoded,
  // one of the wrong size; the good rows around them still load.
  const ServerInfo foreign = MakeServer("foreign", "x");
  const ServerInfo good1 = MakeServer("good1", "1"), bad = MakeServer("tampered", "2");
  const ServerInfo good2 = MakeServer("good2", "3");
  ASSERT_EQ(SaveServerList(db_, {&good1, &bad}), 1);
  // The lambda seals the record under a second key file and switches back before PutRow runs, so
  // only this row belongs to the other key.
  PutRow("devsvrtable", "foreign", [&] {
    platform::SetKeyFileForTests(Path("other-key/protection.key"));
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&foreign);
    platform::Bytes sealed = platform::ProtectData(platform::Bytes(raw, raw + sizeof(foreign)));
    platform::SetKeyFileForTests(Path("key/protection.key"));
    return Encoded(sealed.data(), static_cast<int>(sealed.size()));
  }());
  {
    // Flip one byte of the ciphertext of "tampered".
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&bad);
    platform::Bytes sealed = platform::ProtectData(platform::Bytes(raw, raw + sizeof(bad)));
    sealed[sealed.size() - 10] ^= 0x40;
    PutRow("devsvrtable", "tampered", Encoded(sealed.data(), static_cast<int>(sealed.size())));
  }
  // The offset 0x05 and two plain bytes are followed by 0x01, which opens an escape pair, but the
  // text ends before the second half. The literal is split because "\x05ab" would be read as one
  // long hex escape.
  PutRow("devsvrtable", "garbled",
         "\x05"
         "ab\x01");
  // This row has valid encoding, so it gets past the decoder; 100 bytes are neither a whole
  // ServerInfo nor protected data.
  const std::uint8_t shortRecord[100] = {};
  PutRow("devsvrtable", "short", Encoded(shortRecord, sizeof(shortRecord)));
  // Stored last, behind the bad rows, so its loading shows that a failure does not end the loop.
  PutRow("devsvrtable", "good2", [&] {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&good2);
    platform::Bytes sealed = platform::ProtectData(platform::Bytes(raw, raw + sizeof(good2)));
    return Encoded(sealed.data(), static_cast<int>(sealed.size()));
  }());

  // Drops what the saves above logged, so the output examined below comes from the load alone.
  ClearDebugOutput();
  int result = 0;
  const std::vector<ServerInfo> loaded = LoadAll(&result);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_STREQ(loaded[0].szName, "good1");
  EXPECT_STREQ(loaded[1].szName, "good2");

  std::string output;
  for (const std::string& piece : DebugOutput()) output += piece;
  // The empty brackets come from the empty second text passed to LogServer. The name is taken from
  // the row's key column, since the record inside cannot be read.
  for (const char* name : {"foreign", "tampered", "garbled", "short"})
    EXPECT_NE(output.find(std::string("ERROR: ") + name + "[] :"), std::string::npos) << name;
  EXPECT_NE(
      output.find("(wrong key: protected with another key than " + Path("key/protection.key")),
      std::string::npos);
  EXPECT_NE(output.find("(tampered)"), std::string::npos);
  EXPECT_EQ(output.find("good1"), std::string::npos);
}

std::vector<std::string> Names(const std::vector<ServerInfo>& servers) {
  std::vector<std::string> names;
  names.reserve(servers.size());
  for (const ServerInfo& info : servers) names.push_back(info.szName);
  return names;
}

// Follows the rows through two key files. A row that only lacks its key must survive saves made
// under the other key, while a readable row missing from the list is deleted.
TEST_F(ConfigStoreTest, RowsOfAnotherKeySurviveSavesUntilTheRightKeyIsBack) {
  // Another key file (another user, a changed XDG_CONFIG_HOME): the rows
  // cannot be read, and a save in that state must not erase them.
  const std::string rightKey = Path("key/protection.key");
  const ServerInfo a = MakeServer("a", "1"), b = MakeServer("b", "2"), c = MakeServer("c", "3");
  ASSERT_EQ(SaveServerList(db_, {&a, &b}), 1);

  platform::SetKeyFileForTests(Path("elsewhere/protection.key"));
  ClearDebugOutput();
  EXPECT_TRUE(LoadAll().empty());  // no key there yet
  std::string output;
  for (const std::string& piece : DebugOutput()) output += piece;
  for (const char* name : {"a", "b"})
    EXPECT_NE(output.find(std::string("ERROR: ") + name +
                          "[] :Load Server Information Fail (no key: no key file at " +
                          Path("elsewhere/protection.key") +
                          "), server skipped, its stored row is kept !"),
              std::string::npos)
        << output;

  // Saving c creates the new key before the old rows are examined, so a and b are now rows of a
  // wrong key instead of a missing one. Neither is in the list and both are kept, which makes 3
  // rows.
  ASSERT_EQ(SaveServerList(db_, {&c}), 1);  // makes a key of its own
  EXPECT_EQ(Scalar("select count(*) from devsvrtable;"), 3);
  EXPECT_EQ(Names(LoadAll()), std::vector<std::string>{"c"});
  ClearDebugOutput();
  // Saved once more with the output cleared, to check the warning that names a kept row. The text
  // now says wrong key, where the load before it said no key.
  ASSERT_EQ(SaveServerList(db_, {&c}), 1);
  output.clear();
  for (const std::string& piece : DebugOutput()) output += piece;
  EXPECT_NE(output.find("WARING: a[] :Server Information kept unread (wrong key: protected with "
                        "another key than " +
                        Path("elsewhere/protection.key")),
            std::string::npos)
      << output;

  // The right key again: a and b load, and the next save writes them back
  // while c, now the unreadable one, is kept in turn.
  platform::SetKeyFileForTests(rightKey);
  const std::vector<ServerInfo> loaded = LoadAll();
  ASSERT_EQ(Names(loaded), (std::vector<std::string>{"a", "b"}));
  EXPECT_STREQ(loaded[1].szPassword, "2");
  // Saved in reverse, so the next load also shows that the table's order follows the last save.
  // The count of 3 includes the row of c, which this key cannot open.
  ASSERT_EQ(SaveServerList(db_, {&loaded[1], &loaded[0]}), 1);
  EXPECT_EQ(Scalar("select count(*) from devsvrtable;"), 3);
  EXPECT_EQ(Names(LoadAll()), (std::vector<std::string>{"b", "a"}));

  // A server removed in memory whose row is readable goes, as before.
  ASSERT_EQ(SaveServerList(db_, {&loaded[0]}), 1);
  EXPECT_EQ(Names(LoadAll()), std::vector<std::string>{"a"});
  EXPECT_EQ(Scalar("select count(*) from devsvrtable where devsvrname='c';"), 1);
}

// A key file that others may read is refused, and both directions must say so: the load skips the
// server, and the save stops before it opens the database. The last load proves the row was
// untouched.
TEST_F(ConfigStoreTest, ARefusedKeyFileIsNamedAndNothingIsOverwritten) {
  const ServerInfo a = MakeServer("a", "1");
  ASSERT_EQ(SaveServerList(db_, {&a}), 1);
  const std::string key = Path("key/protection.key");
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  platform::SetKeyFileForTests(key);  // forget the key read before
  ClearDebugOutput();
  EXPECT_TRUE(LoadAll().empty());
  EXPECT_EQ(SaveServerList(db_, {&a}), 0);
  std::string output;
  for (const std::string& piece : DebugOutput()) output += piece;
  EXPECT_NE(output.find("ERROR: a[] :Load Server Information Fail (key refused: key file " + key +
                        " refused: its mode 0644"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("ERROR: [] :Save Server Information Fail (key file " + key +
                        " refused: its mode 0644"),
            std::string::npos)
      << output;
  // No further SetKeyFileForTests is needed before the load below: once the mode is right, the key
  // file is accepted again.
  ASSERT_EQ(chmod(key.c_str(), 0600), 0);
  EXPECT_EQ(Names(LoadAll()), std::vector<std::string>{"a"});
}

TEST_F(ConfigStoreTest, DatabaseIsSixFortyWhateverTheUmask) {
  // With a mask of 0 nothing is taken away from the requested mode, so the 0640 found below comes
  // from the store itself. The mask belongs to the whole process, hence the restore further down.
  const mode_t saved = umask(0);
  const ServerInfo a = MakeServer("a", "1");
  ASSERT_EQ(SaveServerList(db_, {&a}), 1);
  struct stat st;
  ASSERT_EQ(stat(db_.c_str(), &st), 0);
  // The mask 07777 strips the file-type bits from st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  umask(saved);
  ASSERT_EQ(chmod(db_.c_str(), 0644), 0);
  ASSERT_EQ(SaveParam(db_, "k", "v"), 1);
  ASSERT_EQ(stat(db_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // forced again

  // Through a link nothing is read or written.
  std::filesystem::rename(db_, Path("real.db"));
  std::filesystem::create_symlink(Path("real.db"), db_);
  std::string value;
  EXPECT_EQ(LoadParam(db_, "k", &value), 0);
  EXPECT_EQ(SaveParam(db_, "k", "w"), 0);
  std::filesystem::remove(db_);
  std::filesystem::rename(Path("real.db"), db_);
  EXPECT_EQ(LoadParam(db_, "k", &value), 1);
  // Still "v": the attempt to save "w" through the link did not reach the real file.
  EXPECT_EQ(value, "v");
}

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened gives
// an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A linear congruential generator with a fixed start: the same size gives the same bytes on each
// run, so calls can be compared with each other. The top byte of x is taken because the low bits
// of such a generator repeat after short cycles.
std::string Garbage(std::size_t size) {
  std::string text(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : text) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return text;
}

TEST_F(ConfigStoreTest, DamagedDatabaseIsToldApartAndNeverWritten) {
  std::string problem;
  EXPECT_EQ(CheckConfigDatabase(db_, &problem), DatabaseHealth::Missing);
  EXPECT_FALSE(std::filesystem::exists(db_));  // the check makes nothing
  // Creates a file of zero length, which SQLite treats as a new database.
  std::ofstream(db_, std::ios::binary).flush();
  EXPECT_EQ(CheckConfigDatabase(db_, &problem), DatabaseHealth::Usable);  // empty: new
  const ServerInfo a = MakeServer("a", "1");
  ASSERT_EQ(SaveServerList(db_, {&a}), 1);
  // The plan makes the file larger, so that both the cut at half its size and the overwrite of
  // bytes 4096 to 8191 fall on stored pages.
  ASSERT_EQ(SavePlan(db_, "a", MakePlan(1)), 1);
  EXPECT_EQ(CheckConfigDatabase(db_, &problem), DatabaseHealth::Usable);
  const std::string good = ReadBytes(db_);

  // A database cut short and one with a page overwritten in the middle.
  const std::string cut = good.substr(0, good.size() / 2);
  std::string holed = good;
  // The first 4096 bytes, which include SQLite's file header, stay whole. The file therefore still
  // looks like a database, and the damage has to be found by the check of its contents.
  holed.replace(4096, 4096, Garbage(4096));
  const struct {
    const char* name;
    std::string content;
    const char* problem;
  } cases[] = {
      {"garbage", Garbage(20000), "file is not a database"},
      {"short garbage", "not a database at all", "file is not a database"},
      {"cut", cut, ""},
      {"holed", holed, ""},
  };
  for (const auto& c : cases) {
    std::ofstream(db_, std::ios::binary | std::ios::trunc) << c.content;
    problem.clear();
    EXPECT_EQ(CheckConfigDatabase(db_, &problem), DatabaseHealth::Damaged) << c.name;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    EXPECT_FALSE(problem.empty()) << c.name;
    EXPECT_TRUE(ReadBytes(db_) == c.content) << c.name;  // the check wrote nothing
    EXPECT_FALSE(std::filesystem::exists(db_ + "-journal")) << c.name;
  }
  // Where SQLite sees no database at all, no store operation writes either.
  for (const std::string& garbage : {Garbage(20000), std::string("not a database")}) {
    std::ofstream(db_, std::ios::binary | std::ios::trunc) << garbage;
    const ServerInfo b = MakeServer("b", "2");
    EXPECT_EQ(SaveServerList(db_, {&b}), 0);
    EXPECT_EQ(SaveParam(db_, "k", "v"), 0);
    EXPECT_EQ(SaveProgress(db_, "b", BackupProgress{}), 0);
    EXPECT_TRUE(ReadBytes(db_) == garbage);
  }
  const std::string advice = DamagedDatabaseAdvice(db_, "file is not a database");
  EXPECT_EQ(advice, "The configuration database " + db_ +
                        " cannot be used (file is not a database); it was left as it is. Move it "
                        "aside to start with an empty configuration, or put back a good copy.");

  // The link leads to a healthy database, so the verdict is about the link itself and not about
  // what it points to.
  std::filesystem::remove(db_);
  std::ofstream(Path("real.db"), std::ios::binary) << good;
  std::filesystem::create_symlink(Path("real.db"), db_);
  EXPECT_EQ(CheckConfigDatabase(db_, &problem), DatabaseHealth::Damaged);
  EXPECT_NE(problem.find("symbolic link"), std::string::npos) << problem;
}

// A writer killed in the middle of a transaction leaves a journal that only
// a connection that may write rolls back: the database is then as it was
// before the transaction, and usable.
TEST_F(ConfigStoreTest, KilledWriterLeavesAUsableDatabase) {
  // These two saves are the committed state that must come back after the kill.
  const ServerInfo a = MakeServer("a", "1");
  ASSERT_EQ(SaveServerList(db_, {&a}), 1);
  ASSERT_EQ(SaveParam(db_, "kept", "yes"), 1);
  // A small cache makes SQLite write pages into the file before the commit.
  std::string sql = "PRAGMA cache_size=2; BEGIN; delete from systemparatable;";
  // About 80,000 bytes of values against a cache of two pages, so SQLite has to spill changed
  // pages into the file while the transaction is open.
  for (int i = 0; i < 400; ++i)
    sql += "insert into systemparatable values('k" + std::to_string(i) + "', '" +
           std::string(200, 'x') + "');";
  ASSERT_TRUE(testing::KillInsideTransaction(db_, sql));
  // Without a leftover journal there would be nothing to roll back, and the checks below would
  // pass for the wrong reason.
  ASSERT_TRUE(std::filesystem::exists(db_ + "-journal"));

  std::string problem;
  // Asked while the journal is still in place, before any store operation has touched the file: an
  // interrupted write must not be reported as damage.
  EXPECT_EQ(CheckConfigDatabase(db_, &problem), DatabaseHealth::Usable) << problem;
  std::string value;
  EXPECT_EQ(LoadParam(db_, "kept", &value), 1);
  EXPECT_EQ(value, "yes");
  // k7 was inserted only in the killed transaction, so the call succeeds on the table but finds no
  // row.
  EXPECT_EQ(LoadParam(db_, "k7", &value), 1);
  EXPECT_EQ(value, "");
  int servers = 0;
  EXPECT_EQ(LoadServerList(db_, [&](const ServerInfo&) { ++servers; }), 1);
  EXPECT_EQ(servers, 1);
  EXPECT_EQ(SaveParam(db_, "after", "1"), 1);
}

// The two quotes in the name pass through an insert, a select and a delete in turn. %Q doubles
// them within the SQL; without that each statement would end early at the first quote.
TEST_F(ConfigStoreTest, NameWithQuoteIsSavedFoundAndDeleted) {
  const std::string name = "O'Neil's DVR";
  ServerInfo info = MakeServer(name.c_str(), "pw");
  const BackupPlan plan = MakePlan(3);
  BackupProgress progress{};
  progress.channelCount = 8;
  progress.channel = 2;
  ASSERT_EQ(SaveServerList(db_, {&info}), 1);
  ASSERT_EQ(SavePlan(db_, name, plan), 1);
  ASSERT_EQ(SaveProgress(db_, name, progress), 1);

  ASSERT_EQ(LoadAll().size(), 1u);
  EXPECT_EQ(LoadAll()[0].szName, name);
  BackupPlan loaded;
  ASSERT_EQ(LoadPlan(db_, name, &loaded), 1);
  EXPECT_EQ(std::memcmp(&loaded, &plan, sizeof(plan)), 0);

  EXPECT_EQ(DeleteServerRows(db_, name), 1);
  EXPECT_EQ(Scalar("select count(*) from devsvrtable;"), 0);
  EXPECT_EQ(Scalar("select count(*) from scheduletable;"), 0);
  EXPECT_EQ(Scalar("select count(*) from backupprogress;"), 0);
}

TEST_F(ConfigStoreTest, PlanLoadCases) {
  // Starts out filled, here and before the later failing loads, so that a zero result is the work
  // of LoadPlan and not a leftover.
  BackupPlan plan = MakePlan(1);
  EXPECT_EQ(LoadPlan(db_, "x", &plan), 0);  // no table
  EXPECT_TRUE(IsZero(&plan, sizeof(plan)));

  const BackupPlan stored = MakePlan(2);
  ASSERT_EQ(SavePlan(db_, "x", stored), 1);
  ASSERT_EQ(SavePlan(db_, "x", MakePlan(4)), 1);
  ASSERT_EQ(SavePlan(db_, "x", stored), 1);
  // Three saves of the same name leave one row, and it holds the last of them.
  EXPECT_EQ(Scalar("select count(*) from scheduletable;"), 1);
  ASSERT_EQ(LoadPlan(db_, "x", &plan), 1);
  EXPECT_EQ(std::memcmp(&plan, &stored, sizeof(plan)), 0);

  // SQLite compares text byte by byte unless told otherwise, so "X" does not match "x". The table
  // exists, hence 1 with a zero plan.
  EXPECT_EQ(LoadPlan(db_, "X", &plan), 1);  // no row: names are case-sensitive
  EXPECT_TRUE(IsZero(&plan, sizeof(plan)));

  // 0x01 must be followed by 0x01, 0x02 or 0x03; the 0x09 here makes the pair invalid, so decoding
  // throws and the load returns 0.
  PutRow("scheduletable", "corrupt",
         "\x07"
         "abc\x01\x09"
         "def");
  plan = stored;
  EXPECT_EQ(LoadPlan(db_, "corrupt", &plan), 0);
  EXPECT_TRUE(IsZero(&plan, sizeof(plan)));

  // Correctly encoded but cut to the first 1000 bytes of the plan, so it is the size check in
  // LoadRecord that fails, not the decoder.
  PutRow("scheduletable", "short", Encoded(&stored, 1000));
  plan = stored;
  EXPECT_EQ(LoadPlan(db_, "short", &plan), 0);
  EXPECT_TRUE(IsZero(&plan, sizeof(plan)));
}

TEST_F(ConfigStoreTest, ProgressNextDayRule) {
  // The day moves only when channel equals count - 1 and done is set. In the first case 3 == 4 - 1
  // and done is 1, so 10 becomes 11; the third fails on 1 == 3. The last shows the plain addition,
  // 31 to 32, with the month left at 5.
  const struct {
    std::uint32_t channel, count, done;
    std::uint16_t day, expectedDay;
  } cases[] = {
      {3, 4, 1, 10, 11},  // last channel finished: next day
      {3, 4, 0, 10, 10},  // last channel only started
      {1, 4, 1, 10, 10},  // an earlier channel finished
      {7, 8, 1, 31, 32},  // past the month's end; the engine carries it
  };
  for (const auto& c : cases) {
    BackupProgress progress{};
    std::strcpy(progress.szServerName, "p");
    progress.channel = c.channel;
    progress.channelCount = c.count;
    progress.done = c.done;
    progress.day = {2024, 5, 0, c.day, 0, 0, 0, 0};
    // Each case replaces the row of "p", so the load below cannot pick up an earlier one.
    ASSERT_EQ(SaveProgress(db_, "p", progress), 1);
    BackupProgress loaded{};
    ASSERT_EQ(LoadProgress(db_, "p", &loaded), 1);
    EXPECT_EQ(loaded.day.wDay, c.expectedDay) << c.channel << "/" << c.count << " " << c.done;
    EXPECT_EQ(loaded.day.wMonth, 5);
    EXPECT_EQ(loaded.channel, c.channel);
  }
}

TEST_F(ConfigStoreTest, ProgressWithoutTableOrRowKeepsTheRecord) {
  BackupProgress fresh{};
  // Done is set, but channel and channelCount are both 0, so the next-day rule does not apply and
  // the record must come back byte for byte.
  fresh.done = 1;
  EXPECT_EQ(LoadProgress(db_, "none", &fresh), 0);
  BackupProgress expected{};
  expected.done = 1;
  EXPECT_EQ(std::memcmp(&fresh, &expected, sizeof(fresh)), 0);

  // The rule applies even when nothing was read.
  BackupProgress finished{};
  finished.channel = 1;
  finished.channelCount = 2;
  finished.done = 1;
  finished.day.wDay = 5;
  // The database cannot even be opened, yet channel 1 of 2 is finished, so day 5 still becomes 6.
  EXPECT_EQ(LoadProgress(Path("missing/folder/x.db"), "none", &finished), 0);
  EXPECT_EQ(finished.day.wDay, 6);

  // Creates the table with a row for another name. The load now returns 1 instead of 0, and the
  // record is unchanged either way.
  ASSERT_EQ(SaveProgress(db_, "other", fresh), 1);
  EXPECT_EQ(LoadProgress(db_, "none", &fresh), 1);
  EXPECT_EQ(std::memcmp(&fresh, &expected, sizeof(fresh)), 0);
}

// The plan table is looked at first, so without it nothing is deleted from the other two. Once it
// exists the same call clears a from all three, and the plan of b remains.
TEST_F(ConfigStoreTest, DeleteStopsEarlyWithoutScheduleTable) {
  const ServerInfo a = MakeServer("a", "1");
  ASSERT_EQ(SaveServerList(db_, {&a}), 1);
  ASSERT_EQ(SaveProgress(db_, "a", BackupProgress{}), 1);
  EXPECT_EQ(DeleteServerRows(db_, "a"), 0);
  EXPECT_EQ(Scalar("select count(*) from devsvrtable;"), 1);
  EXPECT_EQ(Scalar("select count(*) from backupprogress;"), 1);

  ASSERT_EQ(SavePlan(db_, "a", MakePlan(0)), 1);
  ASSERT_EQ(SavePlan(db_, "b", MakePlan(0)), 1);
  EXPECT_EQ(DeleteServerRows(db_, "a"), 1);
  EXPECT_EQ(Scalar("select count(*) from devsvrtable;"), 0);
  EXPECT_EQ(Scalar("select count(*) from backupprogress;"), 0);
  EXPECT_EQ(Scalar("select count(*) from scheduletable;"), 1);
}

TEST_F(ConfigStoreTest, ParamsRoundTrip) {
  // Preset, to show that a failed load clears the value as well.
  std::string value = "stale";
  EXPECT_EQ(LoadParam(db_, "DiskFull", &value), 0);
  EXPECT_EQ(value, "");
  ASSERT_EQ(SaveParam(db_, "DiskFull", "1"), 1);
  ASSERT_EQ(SaveParam(db_, "DiskFull", "0"), 1);
  ASSERT_EQ(SaveParam(db_, "it's", "a 'quoted' value"), 1);
  EXPECT_EQ(LoadParam(db_, "DiskFull", &value), 1);
  EXPECT_EQ(value, "0");
  EXPECT_EQ(LoadParam(db_, "it's", &value), 1);
  EXPECT_EQ(value, "a 'quoted' value");
  EXPECT_EQ(LoadParam(db_, "missing", &value), 1);
  EXPECT_EQ(value, "");
  EXPECT_EQ(Scalar("select count(*) from systemparatable;"), 2);

  // Goes around SaveParam, which writes text values only. The NULL must read as empty text and not
  // as an error.
  Exec("insert into systemparatable values('null', NULL);");
  value = "x";
  EXPECT_EQ(LoadParam(db_, "null", &value), 1);
  EXPECT_EQ(value, "");
}

TEST_F(ConfigStoreTest, TablesUseTheirStatements) {
  const ServerInfo a = MakeServer("a", "1");
  ASSERT_EQ(SaveServerList(db_, {&a}), 1);
  ASSERT_EQ(SavePlan(db_, "a", MakePlan(0)), 1);
  ASSERT_EQ(SaveProgress(db_, "a", BackupProgress{}), 1);
  ASSERT_EQ(SaveParam(db_, "k", "v"), 1);
  SqliteDb db;
  db.open(db_.c_str());
  // sqlite_master keeps each statement much as it was written, but with CREATE TABLE in capitals
  // and without the final semicolon, which is added back for the comparison.
  SqliteQuery q = db.query("select name, sql from sqlite_master where type='table' order by name;");
  std::vector<std::string> statements;
  for (; !q.eof(); q.nextRow()) statements.push_back(std::string(q.fieldText(1)) + ";");
  EXPECT_EQ(statements,
            (std::vector<std::string>{
                "CREATE TABLE backupprogress(devsvrname char(48) primary key, data blob);",
                "CREATE TABLE devsvrtable(devsvrname char(48) primary key, data blob);",
                "CREATE TABLE scheduletable(devsvrname char(48) primary key, data blob);",
                "CREATE TABLE systemparatable(parakey char(48) primary key, paravalue "
                "char(20));"}));
  // The data is stored as text, not as a blob.
  EXPECT_EQ(db.queryInt("select count(*) from scheduletable where typeof(data)='text';"), 1);
}

TEST_F(ConfigStoreTest, ConcurrentWritersWaitForTheLock) {
  // Workers save progress on their own connections at the same moments;
  // the busy time-out makes each wait its turn instead of failing.
  ASSERT_EQ(SaveProgress(db_, "w0", BackupProgress{}), 1);
  // Counted in the threads and checked once after the join, so the assertion itself runs on the
  // test's own thread.
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  workers.reserve(4);
  // w is captured by value because the loop goes on changing it; the rest is shared by reference,
  // which is sound because the threads are joined before the test returns. Each worker writes only
  // its own name, 40 times.
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      BackupProgress progress{};
      for (std::uint32_t i = 0; i < 40; ++i) {
        progress.channel = i;
        if (SaveProgress(db_, "w" + std::to_string(w), progress) != 1) ++failures;
      }
    });
  for (auto& t : workers) t.join();
  EXPECT_EQ(failures, 0);
  // 160 saves on four names leave four rows, and the row of w3 holds the last value of its loop,
  // 39.
  EXPECT_EQ(Scalar("select count(*) from backupprogress;"), 4);
  BackupProgress loaded{};
  ASSERT_EQ(LoadProgress(db_, "w3", &loaded), 1);
  EXPECT_EQ(loaded.channel, 39u);
}

TEST_F(ConfigStoreTest, FirstWritersOfAFreshDatabaseBothSucceed) {
  // Both may find the table missing; the one that creates it second must
  // not fail.
  for (int round = 0; round < 20; ++round) {
    // The race exists only while the table is missing, so each round needs a new file, and 20
    // rounds give the threads many chances to overlap between the look and the create in
    // OpenWithTable.
    const std::string fresh = Path("fresh" + std::to_string(round) + ".db");
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    writers.reserve(3);
    for (int w = 0; w < 3; ++w) {
      writers.emplace_back([&, w] {
        if (SaveParam(fresh, "k" + std::to_string(w), "v") != 1) ++failures;
      });
    }
    for (auto& t : writers) t.join();
    ASSERT_EQ(failures, 0) << "round " << round;
  }
}

TEST_F(ConfigStoreTest, MissingFolderFailsEveryOperation) {
  // SQLite creates a missing file but not a missing folder, so the open itself fails, and each
  // call below must turn that into 0 without letting an exception out.
  const std::string missing = Path("no/such/AutoBackup.db");
  const ServerInfo a = MakeServer("a", "1");
  BackupPlan plan{};
  std::string value;
  EXPECT_EQ(SaveServerList(missing, {&a}), 0);
  EXPECT_EQ(LoadServerList(missing, [](const ServerInfo&) {}), 0);
  EXPECT_EQ(SavePlan(missing, "a", plan), 0);
  EXPECT_EQ(LoadPlan(missing, "a", &plan), 0);
  EXPECT_EQ(SaveParam(missing, "k", "v"), 0);
  EXPECT_EQ(LoadParam(missing, "k", &value), 0);
  EXPECT_EQ(DeleteServerRows(missing, "a"), 0);
}

}  // namespace
}  // namespace persistence
