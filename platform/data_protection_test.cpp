#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/testing/test_folder.h"

namespace platform {
namespace {

class DataProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override { SetKeyFileForTests(folder_.Sub("key-a")); }
  void TearDown() override { SetKeyFileForTests(""); }
  static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
  testing::TestFolder folder_;
};

TEST_F(DataProtectionTest, RoundTrip) {
  for (const std::string& text :
       {std::string("secret password"), std::string(), std::string(5000, '\x01')}) {
    Bytes value = ProtectData(Text(text));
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
    bad[i] ^= 0x40;
    Bytes plain = Text("untouched");
    EXPECT_EQ(UnprotectData(bad, &plain), UnprotectResult::Tampered) << i;
    EXPECT_EQ(plain, Text("untouched"));
  }
  Bytes cut(value.begin(), value.end() - 1);
  EXPECT_EQ(UnprotectData(cut, nullptr), UnprotectResult::Tampered);
  Bytes headerOnly(value.begin(), value.begin() + 20);
  EXPECT_EQ(UnprotectData(headerOnly, nullptr), UnprotectResult::Tampered);
}

TEST_F(DataProtectionTest, WrongKeyRawValueAndNoKeyAreToldApart) {
  const Bytes value = ProtectData(Text("password"));
  SetKeyFileForTests(folder_.Sub("key-b"));
  ASSERT_FALSE(ProtectData(Text("makes key b")).empty());
  Bytes plain;
  EXPECT_EQ(UnprotectData(value, &plain), UnprotectResult::WrongKey);

  SetKeyFileForTests(folder_.Sub("key-a"));
  EXPECT_EQ(UnprotectData(value, &plain), UnprotectResult::Ok);  // the key file persists

  EXPECT_EQ(UnprotectData(Text("password"), &plain), UnprotectResult::NotProtected);
  EXPECT_EQ(UnprotectData(Bytes{}, &plain), UnprotectResult::NotProtected);
  EXPECT_FALSE(IsProtectedData(Text("RPD")));

  // Unprotecting never makes a key.
  SetKeyFileForTests(folder_.Sub("key-none"));
  EXPECT_EQ(UnprotectData(value, &plain), UnprotectResult::NoKey);
  EXPECT_FALSE(std::filesystem::exists(folder_.Sub("key-none")));
}

TEST_F(DataProtectionTest, KeyFileOnlyItsOwnerCanRead) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", folder_.Sub("config").c_str(), 1);
  SetKeyFileForTests("");
  Bytes value = ProtectData(Text("x"));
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

TEST_F(DataProtectionTest, BrokenKeyFileIsNoKey) {
  folder_.Write("short-key", "too short");
  SetKeyFileForTests(folder_.Sub("short-key"));
  Bytes value(40, 0);
  value[0] = 'R';
  value[1] = 'P';
  value[2] = 'D';
  value[3] = '1';
  EXPECT_EQ(UnprotectData(value, nullptr), UnprotectResult::NoKey);
}

}  // namespace
}  // namespace platform
