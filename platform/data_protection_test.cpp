/*
 * Exercises protecting and unprotecting with real key files in a temporary folder: round trips,
 * altered values, a different key, no key, and key files with the wrong mode, owner, type or size.
 * SetKeyFileForTests also drops the cached key, so switching paths makes the next call read the
 * file again, much as a restart would. The tests compare result codes, the output buffer and the
 * text of KeyFileProblem.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/testing/test_folder.h"

namespace platform {
namespace {

class DataProtectionTest : public ::testing::Test {
 protected:
  // Nothing is written here; the first ProtectData creates the key file if it is absent.
  void SetUp() override { SetKeyFileForTests(folder_.Sub("key-a")); }
  // The override is process-wide and would otherwise outlive the test.
  void TearDown() override { SetKeyFileForTests(""); }
  static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
  testing::TestFolder folder_;
};

TEST_F(DataProtectionTest, RoundTrip) {
  for (const std::string& text :
       {std::string("secret password"), std::string(), std::string(5000, '\x01')}) {
    Bytes value = ProtectData(Text(text));
    // Holds for the empty text too, whose value still has a header and a MAC.
    ASSERT_FALSE(value.empty());
    EXPECT_TRUE(IsProtectedData(value));
    Bytes plain;
    ASSERT_EQ(UnprotectData(value, &plain), UnprotectResult::Ok);
    EXPECT_EQ(plain, Text(text));
  }
  // A fresh nonce each time: equal texts do not give equal values.
  EXPECT_NE(ProtectData(Text("same")), ProtectData(Text("same")));
  Bytes value = ProtectData(Text("x"));
  EXPECT_EQ(std::string(value.begin(), value.begin() + 4), "RPD1");
}

TEST_F(DataProtectionTest, TamperedValuesFail) {
  const Bytes value = ProtectData(Text("password"));
  ASSERT_FALSE(value.empty());
  // Every byte after the key id: nonce, MAC and ciphertext.
  for (std::size_t i = 12; i < value.size(); ++i) {
    Bytes bad = value;
    // One flipped bit is enough for the MAC check to fail. A change in bytes 0 to 3 would give
    // NotProtected instead, and one in bytes 4 to 11 WrongKey.
    bad[i] ^= 0x40;
    Bytes plain = Text("untouched");
    EXPECT_EQ(UnprotectData(bad, &plain), UnprotectResult::Tampered) << i;
    EXPECT_EQ(plain, Text("untouched"));
  }
  // The value has 60 bytes, so the 59 left are still above the minimum of 52 and it is the MAC
  // check that fails. The 20 bytes below are stopped earlier, by the length check.
  Bytes cut(value.begin(), value.end() - 1);
  EXPECT_EQ(UnprotectData(cut, nullptr), UnprotectResult::Tampered);
  Bytes headerOnly(value.begin(), value.begin() + 20);
  EXPECT_EQ(UnprotectData(headerOnly, nullptr), UnprotectResult::Tampered);
}

TEST_F(DataProtectionTest, WrongKeyRawValueAndNoKeyAreToldApart) {
  const Bytes value = ProtectData(Text("password"));
  SetKeyFileForTests(folder_.Sub("key-b"));
  // key-b has to exist by now, or the next call would report NoKey and not WrongKey.
  ASSERT_FALSE(ProtectData(Text("makes key b")).empty());
  Bytes plain;
  EXPECT_EQ(UnprotectData(value, &plain), UnprotectResult::WrongKey);

  SetKeyFileForTests(folder_.Sub("key-a"));
  EXPECT_EQ(UnprotectData(value, &plain), UnprotectResult::Ok);  // the key file persists

  EXPECT_EQ(UnprotectData(Text("password"), &plain), UnprotectResult::NotProtected);
  EXPECT_EQ(UnprotectData(Bytes{}, &plain), UnprotectResult::NotProtected);
  // Three bytes are shorter than the four-byte magic, so the size test must answer before any
  // comparison.
  EXPECT_FALSE(IsProtectedData(Text("RPD")));

  // Unprotecting never makes a key.
  SetKeyFileForTests(folder_.Sub("key-none"));
  EXPECT_EQ(UnprotectData(value, &plain), UnprotectResult::NoKey);
  EXPECT_FALSE(std::filesystem::exists(folder_.Sub("key-none")));
}

TEST_F(DataProtectionTest, KeyFileOnlyItsOwnerCanRead) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied because the pointer from getenv may no longer be valid after setenv.
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", folder_.Sub("config").c_str(), 1);
  // With no override the path comes from DefaultKeyFile, which reads the variable just set.
  SetKeyFileForTests("");
  Bytes value = ProtectData(Text("x"));
  // The environment is restored before the assertions, so a failure that leaves the test early
  // does not pass the changed variable on to later tests.
  if (old) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  ASSERT_FALSE(value.empty());
  struct stat st;
  ASSERT_EQ(stat(folder_.Sub("config/recolta/protection.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(stat(folder_.Sub("config/recolta").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DataProtectionTest, UnsafeKeyFilesAreRefusedAndNamed) {
  // A good key first, so that each case below starts from a real key file.
  const Bytes value = ProtectData(Text("password"));
  ASSERT_FALSE(value.empty());
  const std::string good = folder_.Sub("key-a");
  // Giving a file to another user needs root, so the last part depends on this.
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    std::function<void(const std::string& key)> spoil;
    // A fragment to look for in the message, not the whole of it.
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"group-readable", [](const std::string& key) { chmod(key.c_str(), 0640); },
       "its mode 0640 lets group or others at it"},
      {"other-writable", [](const std::string& key) { chmod(key.c_str(), 0602); },
       "its mode 0602 lets group or others"},
      {"open folder",
       [](const std::string& key) {
         chmod(std::filesystem::path(key).parent_path().c_str(), 0777);
       },
       "(mode 0777) can be written by group or others"},
      {"group-writable folder",
       [](const std::string& key) {
         chmod(std::filesystem::path(key).parent_path().c_str(), 0770);
       },
       "(mode 0770) can be written by group or others"},
      {"symbolic link",
       [&](const std::string& key) {
         std::filesystem::remove(key);
         std::filesystem::create_symlink(good, key);
       },
       "it is a symbolic link"},
      {"folder in its place",
       [](const std::string& key) {
         std::filesystem::remove(key);
         std::filesystem::create_directory(key);
       },
       "it is not a regular file"},
      {"short file",
       [](const std::string& key) { std::ofstream(key, std::ios::trunc) << "too short"; },
       "it holds 9 bytes, not a key of 32"},
  };
  for (const Case& c : cases) {
    const std::string dir = folder_.Sub(std::string("case-") + c.name);
    const std::string key = dir + "/protection.key";
    std::filesystem::create_directories(dir);
    // Folder and copy first get modes that pass, so the spoiling step is the one cause of the
    // refusal.
    chmod(dir.c_str(), 0700);
    std::filesystem::copy_file(good, key);
    chmod(key.c_str(), 0600);
    c.spoil(key);
    // Set after the spoiling, and needed for each case: the cached key from the step before would
    // otherwise be used without a look at the file.
    SetKeyFileForTests(key);
    Bytes plain;
    EXPECT_EQ(UnprotectData(value, &plain), UnprotectResult::KeyRefused) << c.name;
    // Protecting may create a missing key, but here it must fail and leave the refused file in
    // place.
    EXPECT_TRUE(ProtectData(Text("x")).empty()) << c.name;
    const std::string problem = KeyFileProblem();
    // rfind with position 0 matches at the start only, so this is a prefix test.
    EXPECT_EQ(problem.rfind("key file " + key + " refused: ", 0), 0u) << problem;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_EQ(KeyFilePath(), key);
  }
  std::filesystem::remove(folder_.Sub("case-short file/protection.key"));

  // Mended, the same file is used again without a restart.
  const std::string mended = folder_.Sub("case-group-readable/protection.key");
  SetKeyFileForTests(mended);
  EXPECT_EQ(UnprotectData(value, nullptr), UnprotectResult::KeyRefused);
  // No SetKeyFileForTests follows, because a refusal caches no key and the next call reads the
  // file again.
  chmod(mended.c_str(), 0600);
  EXPECT_EQ(UnprotectData(value, nullptr), UnprotectResult::Ok);
  EXPECT_EQ(KeyFileProblem(), "");

  // The checks above have already run at this point; without root just the foreign-owner part is
  // left out.
  if (!root) GTEST_SKIP() << "a key of another owner needs root to make";
  const std::string foreign = folder_.Sub("case-foreign/protection.key");
  std::filesystem::create_directories(folder_.Sub("case-foreign"));
  chmod(folder_.Sub("case-foreign").c_str(), 0700);
  std::filesystem::copy_file(good, foreign);
  chmod(foreign.c_str(), 0600);
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  SetKeyFileForTests(foreign);
  EXPECT_EQ(UnprotectData(value, nullptr), UnprotectResult::KeyRefused);
  EXPECT_NE(KeyFileProblem().find("it is owned by uid 65534, not by this user (uid 0)"),
            std::string::npos)
      << KeyFileProblem();
  // Nor is it replaced by a new key.
  EXPECT_TRUE(ProtectData(Text("x")).empty());
  struct stat st;
  ASSERT_EQ(stat(foreign.c_str(), &st), 0);
  // A replacement made by this process would belong to uid 0, so the unchanged owner shows that
  // the file was kept.
  EXPECT_EQ(st.st_uid, 65534u);
}

}  // namespace
}  // namespace platform
