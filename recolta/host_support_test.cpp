// The host's C helpers of the engine library, on a real database in a
// temporary program folder.
#include "recolta/host_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "persistence/config_store.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_params.h"
#include "platform/testing/test_folder.h"
#include "program_folder/config_database.h"
#include "program_folder/language_folder.h"
#include "web/accounts.h"
#include "web/tls_identity.h"

namespace {

// Worked out anew at each call from the current language resources, so it leads into the test's
// folder only after something has set those up, as Recolta_StoreDefaultReconnect does.
std::string Database() {
  return persistence::ToDatabasePath(
      program_folder::ConfigDatabaseFile(program_folder::Resources().languageFolder));
}

// LoadParam's result is not looked at: value starts empty, so a failed read shows up as a mismatch
// in the caller's comparison.
std::string Stored(const std::string& key) {
  std::string value;
  persistence::LoadParam(Database(), key, &value);
  return value;
}

// No TextRes.ini is written, so there is no language to set up. The store can report that as -1,
// while the drive query has no error value and answers 0.
TEST(HostSupportTest, WithoutALanguageFolderNothingIsStored) {
  platform::testing::TestProgramFolder folder;
  EXPECT_EQ(Recolta_StoreDefaultReconnect(1), -1);
  EXPECT_EQ(Recolta_DriveEnabled('D'), 0);
}

// Goes through the three return values in order: -1 for a choice out of range, 1 for the first
// store, 0 as soon as a value is there.
TEST(HostSupportTest, TheDefaultReconnectIsStoredOnlyWhereNoneIs) {
  platform::testing::TestProgramFolder folder;
  // An empty TextRes.ini is enough to make English a language folder.
  folder.Write("English/Backup/TextRes.ini", "");
  EXPECT_EQ(Recolta_StoreDefaultReconnect(7), -1);  // no such choice
  // A fresh folder: no database yet.
  EXPECT_EQ(Recolta_StoreDefaultReconnect(1), 1);
  EXPECT_EQ(Stored(persistence::kAutoReconIntervalKey), "1");
  EXPECT_EQ(Recolta_StoreDefaultReconnect(1), 0);
  // "never", chosen by the user, stays.
  ASSERT_TRUE(persistence::SaveParam(Database(), persistence::kAutoReconIntervalKey, "0"));
  // The stored "0" is a text of one character, so the test for an empty value sees a setting. A
  // test for the number 0 would take "never" for missing and overwrite it with 1.
  EXPECT_EQ(Recolta_StoreDefaultReconnect(1), 0);
  EXPECT_EQ(Stored(persistence::kAutoReconIntervalKey), "0");
}

TEST(HostSupportTest, DriveEnabledReadsTheStoredSwitch) {
  platform::testing::TestProgramFolder folder;
  folder.Write("English/Backup/TextRes.ini", "");
  ASSERT_EQ(Recolta_StoreDefaultReconnect(1), 1);  // makes the database
  ASSERT_TRUE(persistence::SaveDriveEnabled(Database(), 'D', true));
  ASSERT_TRUE(persistence::SaveDriveEnabled(Database(), 'E', false));
  EXPECT_EQ(Recolta_DriveEnabled('D'), 1);
  // A lower-case letter has to find the switch stored under the capital one.
  EXPECT_EQ(Recolta_DriveEnabled('d'), 1);
  EXPECT_EQ(Recolta_DriveEnabled('E'), 0);
  // F has no stored switch and A lies below the letters the header names; both answer 0, just as
  // the disabled E does.
  EXPECT_EQ(Recolta_DriveEnabled('F'), 0);
  EXPECT_EQ(Recolta_DriveEnabled('A'), 0);
}

TEST(HostSupportTest, ADamagedDatabaseIsLeftAlone) {
  platform::testing::TestProgramFolder folder;
  folder.Write("English/Backup/TextRes.ini", "");
  ASSERT_TRUE(program_folder::SetUpLanguageResources());
  const std::string file = persistence::ToDatabasePath(
      program_folder::ConfigDatabaseFile(program_folder::Resources().languageFolder));
  // An output stream creates a file but no folders, so the parent folder has to be there first.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  // The unnamed stream is closed at the end of this statement, so the text is in the file before
  // the library looks at it.
  std::ofstream(file) << "this is not a database, but it is somebody's file";
  EXPECT_EQ(Recolta_StoreDefaultReconnect(1), -1);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The return value alone would not show that the file was spared, so its whole text is compared.
  EXPECT_EQ(text, "this is not a database, but it is somebody's file");
}

TEST(HostSupportTest, TheWebConsoleStartsOnceAndOnlyOnLoopback) {
  platform::testing::TestProgramFolder folder;
  char text[256] = "";
  EXPECT_EQ(Recolta_StartWebConsole("0.0.0.0", 0, text, sizeof text), -1);
  EXPECT_NE(std::string(text).find("not a loopback address"), std::string::npos) << text;
  // OptionsFor turns the null address into an empty one, which is refused as well. The null text
  // shows that the message is optional.
  EXPECT_EQ(Recolta_StartWebConsole(nullptr, 0, nullptr, 0), -1);

  const int port = Recolta_StartWebConsole("127.0.0.1", 0, text, sizeof text);
  ASSERT_GT(port, 0) << text;
  EXPECT_EQ(std::string(text), "web console at http://127.0.0.1:" + std::to_string(port) + "/");
  // Port 0 could find another free port, but the library holds a single console, so the second
  // start is refused.
  EXPECT_EQ(Recolta_StartWebConsole("127.0.0.1", 0, text, sizeof text), -1);
  EXPECT_NE(std::string(text).find("already running"), std::string::npos) << text;
  Recolta_StopWebConsole();
  // The second stop finds no console and has nothing to do; the start after it shows that the
  // library can begin again.
  Recolta_StopWebConsole();
  const int again = Recolta_StartWebConsole("127.0.0.1", 0, nullptr, 0);
  EXPECT_GT(again, 0);
  Recolta_StopWebConsole();
}

}  // namespace

namespace {

TEST(HostSupportTest, ASecureConsoleMakesItsCertificateOnceAndNeedsAnAccountBeyondLoopback) {
  platform::testing::TestProgramFolder folder;
  char text[512] = "";
  // No certificate and an address beyond loopback select the self-signed pair. Start makes the
  // pair before the server refuses for want of an account, so the key file exists although the
  // result is -1.
  EXPECT_EQ(Recolta_StartSecureWebConsole("0.0.0.0", 0, nullptr, nullptr, 0, text, sizeof text),
            -1);
  EXPECT_NE(std::string(text).find("there is no account (add one with: recolta-ctl web user add"),
            std::string::npos)
      << text;
  const std::string key = folder.Sub("WebConsole.key");
  struct stat info {};
  ASSERT_EQ(stat(key.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode; what remains must let only the owner read and
  // write the private key.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(web::AddAccount(folder.Sub("WebAccounts.txt"), "alice", "correct horse").Ok());
  // Empty names count as no certificate, just as null does, so the flag alone brings TLS to the
  // loopback address.
  const int port =
      Recolta_StartSecureWebConsole("127.0.0.1", 0, "", "", RECOLTA_WEB_TLS, text, sizeof text);
  ASSERT_GT(port, 0) << text;
  const std::string fingerprint = web::CertificateFingerprint(folder.Sub("WebConsole.crt"));
  ASSERT_FALSE(fingerprint.empty());
  EXPECT_EQ(std::string(text), "web console at https://127.0.0.1:" + std::to_string(port) +
                                   "/ (certificate SHA-256 " + fingerprint + ")");
  Recolta_StopWebConsole();
  // The pair is kept from one start to the next.
  ASSERT_GT(Recolta_StartSecureWebConsole("0.0.0.0", 0, nullptr, nullptr, 0, text, sizeof text), 0)
      << text;
  // A newly made pair would have another fingerprint, so finding the old one shows that the files
  // were used again.
  EXPECT_NE(std::string(text).find(fingerprint), std::string::npos) << text;
  Recolta_StopWebConsole();
}

}  // namespace
