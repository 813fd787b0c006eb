/*
 * Tests the account functions against real files, each test in a folder of its own. They cover the
 * rules for names and passwords, the file's mode, logins before and after a removal, and the
 * refusal to change a damaged file.
 */
#include "web/accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/testing/test_folder.h"

namespace web {
namespace {

TEST(AccountsTest, AddingKeepsOnlyHashesInAFileOfItsOwner) {
  platform::testing::TestFolder folder;
  const std::string path = folder.Sub("WebAccounts.txt");
  struct Case {
    std::string name;
    std::string password;
    AccountOutcome outcome;
  };
  // The cases share one file and run in order: the second "alice" is refused because the first was
  // stored. The lengths sit at the limits: 8 characters pass and 7 fail, while a name of 33 or a
  // password of 1025 is one too long.
  const Case cases[] = {
      {"alice", "correct horse", AccountOutcome::kOk},
      {"bob.b-2_x", "12345678", AccountOutcome::kOk},
      {"alice", "another one", AccountOutcome::kExists},
      {"", "long enough", AccountOutcome::kBadName},
      {"al ice", "long enough", AccountOutcome::kBadName},
      {"a\tb", "long enough", AccountOutcome::kBadName},
      {"../x", "long enough", AccountOutcome::kBadName},
      {std::string(kMaxAccountName + 1, 'a'), "long enough", AccountOutcome::kBadName},
      {"carol", "1234567", AccountOutcome::kWeakPassword},
      {"carol", std::string(kMaxPasswordLength + 1, 'p'), AccountOutcome::kWeakPassword},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddAccount(path, c.name, c.password).outcome, c.outcome) << c.name;

  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = folder.Read("WebAccounts.txt");
  EXPECT_EQ(text.find("correct horse"), std::string::npos);
  const auto accounts = ReadAccounts(path);
  ASSERT_TRUE(accounts);
  // Only the first two cases succeed, so a refused one such as "carol" must leave no line behind.
  ASSERT_EQ(accounts->size(), 2u);
  EXPECT_EQ((*accounts)[0].name, "alice");
  EXPECT_EQ((*accounts)[0].hash.rfind("$argon2id$", 0), 0u);
  // Each hash has a salt of its own.
  EXPECT_NE(HashPassword("12345678"), (*accounts)[1].hash);
}

TEST(AccountsTest, LoginsAreCheckedAgainstTheHashes) {
  platform::testing::TestFolder folder;
  const std::string path = folder.Sub("WebAccounts.txt");
  ASSERT_TRUE(AddAccount(path, "alice", "correct horse").Ok());
  ASSERT_TRUE(AddAccount(path, "bob", "battery staple").Ok());
  const auto accounts = ReadAccounts(path);
  ASSERT_TRUE(accounts);
  struct Case {
    const char* name;
    const char* password;
    bool ok;
  };
  // "Alice" fails because names are compared with case. The "nobody" row uses the very text
  // CheckLogin hashes for unknown names: the hash matches, and the login must still fail.
  const Case cases[] = {
      {"alice", "correct horse", true},
      {"bob", "battery staple", true},
      {"alice", "battery staple", false},
      {"alice", "correct hors", false},
      {"Alice", "correct horse", false},
      {"nobody", "no account has this password", false},
      {"", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckLogin(*accounts, c.name, c.password), c.ok) << c.name;

  EXPECT_TRUE(RemoveAccount(path, "alice").Ok());
  EXPECT_EQ(RemoveAccount(path, "alice").outcome, AccountOutcome::kUnknown);
  // The list read earlier is a snapshot that still holds alice, so the removal shows only in a
  // fresh read.
  const auto left = ReadAccounts(path);
  ASSERT_TRUE(left);
  EXPECT_FALSE(CheckLogin(*left, "alice", "correct horse"));
  EXPECT_TRUE(CheckLogin(*left, "bob", "battery staple"));
}

TEST(AccountsTest, AMissingFileIsNoAccountsAndADamagedOneIsRefused) {
  platform::testing::TestFolder folder;
  const std::string path = folder.Sub("WebAccounts.txt");
  const auto none = ReadAccounts(path);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // In turn: no tab at all, a hash without the Argon2id prefix, and a space in the name before a
  // hash with the right prefix.
  const char* damaged[] = {
      "alice\n",
      "alice\tplain-text-password\n",
      "al ice\t$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA\n",
  };
  for (const char* text : damaged) {
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // text is on file before ReadAccounts opens it.
    std::ofstream(path) << text;
    AccountResult result;
    EXPECT_FALSE(ReadAccounts(path, &result)) << text;
    EXPECT_EQ(result.outcome, AccountOutcome::kCannotRead) << text;
    EXPECT_NE(result.Describe("").find("line 1 is damaged"), std::string::npos) << text;
    // Nothing is added over a file that cannot be read: it would be lost.
    EXPECT_EQ(AddAccount(path, "carol", "long enough").outcome, AccountOutcome::kCannotRead);
    EXPECT_EQ(folder.Read("WebAccounts.txt"), text);
  }
}

}  // namespace
}  // namespace web
