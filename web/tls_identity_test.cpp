/*
 * Checks the certificate pair on disk, then consoles that serve with it. The first test takes one
 * folder through made, kept, half and made again. The fixture gives each console test a fresh
 * folder and pair, and those tests start real servers on ports the system picks and talk to them
 * through HTTP clients.
 */
#include "web/tls_identity.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <regex>

#include "platform/testing/test_folder.h"
#include "web/accounts.h"
#include "web/console_server.h"
#include "web/cookies.h"
#include "web/testing/console_login.h"

namespace web {
namespace {

// The mask drops the file-type bits and keeps the permissions. A missing file gives 0, which fails
// the comparison with 0600.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(TlsIdentityTest, ASelfSignedPairIsMadeOnceWithItsKeyKeptPrivate) {
  platform::testing::TestFolder folder;
  const std::string certificate = folder.Sub("WebConsole.crt");
  const std::string key = folder.Sub("WebConsole.key");
  EXPECT_EQ(EnsureSelfSigned(certificate, key, "recolta-test").outcome, IdentityOutcome::kMade);
  EXPECT_EQ(ModeOf(key), 0600u);
  EXPECT_NE(folder.Read("WebConsole.key").find("PRIVATE KEY"), std::string::npos);
  const std::string fingerprint = CertificateFingerprint(certificate);
  // A SHA-256 digest has 32 bytes: 31 pairs with a colon and one without.
  EXPECT_TRUE(std::regex_match(fingerprint, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}")))
      << fingerprint;
  EXPECT_EQ(EnsureSelfSigned(certificate, key, "recolta-test").outcome, IdentityOutcome::kKept);
  // A new pair would have a new key and serial number, so an equal fingerprint shows that the file
  // was not rewritten.
  EXPECT_EQ(CertificateFingerprint(certificate), fingerprint);

  // A pair made again is another certificate.
  std::remove(key.c_str());
  // Only the certificate is left now. It has to be removed as well before a new pair can be made.
  EXPECT_EQ(EnsureSelfSigned(certificate, key, "recolta-test").outcome, IdentityOutcome::kHalf);
  std::remove(certificate.c_str());
  EXPECT_EQ(EnsureSelfSigned(certificate, key, "recolta-test").outcome, IdentityOutcome::kMade);
  EXPECT_NE(CertificateFingerprint(certificate), fingerprint);
  EXPECT_EQ(CertificateFingerprint(folder.Sub("none.crt")), "");
  // The key file is valid PEM but holds no certificate.
  EXPECT_EQ(CertificateFingerprint(key), "");
}

// A folder with a self-signed pair in it.
class TlsConsoleTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a pair.
  void SetUp() override { ASSERT_TRUE(EnsureSelfSigned(certificate, key, "recolta-test").Ok()); }

  // Declared before the paths, whose initialisers call it; members are initialised in order of
  // declaration.
  platform::testing::TestFolder folder;
  const std::string certificate = folder.Sub("WebConsole.crt");
  const std::string key = folder.Sub("WebConsole.key");
  const std::string accounts = folder.Sub("WebAccounts.txt");
};

TEST_F(TlsConsoleTest, TheConsoleServesTlsWithItAndLoginsGetSecureCookies) {
  ASSERT_TRUE(AddAccount(accounts, "alice", "correct horse").Ok());

  ConsoleServer server({});
  ConsoleOptions options;
  // Port 0 lets the system choose a free port, which server.Port() tells after the start.
  options.port = 0;
  options.certificateFile = certificate;
  options.keyFile = key;
  options.accountsFile = accounts;
  const ConsoleResult started = server.Start(options);
  ASSERT_TRUE(started.Ok()) << started.Describe();
  EXPECT_EQ(started.Describe(),
            "web console at https://127.0.0.1:" + std::to_string(server.Port()) +
                "/ (certificate SHA-256 " + CertificateFingerprint(certificate) + ")");

  // A client that trusts this certificate, and checks the name it is for.
  httplib::Client client("https://127.0.0.1:" + std::to_string(server.Port()));
  // The certificate is its own issuer, so it can serve as the trusted root. The client connects by
  // address, which has to match the IP entry among the alternative names, not the host name.
  client.set_ca_cert_path(certificate.c_str());
  client.enable_server_certificate_verification(true);
  const auto page = client.Get("/api/session");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  // Posted directly and not through LogIn, which cuts off the cookie attributes checked below.
  const auto login = client.Post("/api/login", {{"X-Requested-With", "recolta-console"}},
                                 httplib::Params{{"user", "alice"}, {"password", "correct horse"}});
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  const std::string cookie = login->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("; HttpOnly; SameSite=Strict; Secure"), std::string::npos) << cookie;

  // Plain HTTP gets nothing from the TLS port.
  httplib::Client plain("127.0.0.1", server.Port());
  const auto refused = plain.Get("/api/session");
  // Either the connection breaks without an answer or the server answers 400; both count as
  // refused.
  EXPECT_TRUE(!refused || refused->status == 400);
}

TEST_F(TlsConsoleTest, BeyondLoopbackTheConsoleNeedsTlsAndAccounts) {
  // The PEM frame is there but its body is no certificate, so the file exists and still cannot be
  // loaded.
  folder.Write("broken.crt", "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n");
  struct Case {
    const char* certificate;
    bool account;
    ConsoleOutcome outcome;
  };
  const Case cases[] = {
      {"", true, ConsoleOutcome::NotLoopback},
      {"WebConsole.crt", false, ConsoleOutcome::NoAccounts},
      {"broken.crt", true, ConsoleOutcome::BadCertificate},
      {"WebConsole.crt", true, ConsoleOutcome::Started},
  };
  for (const Case& c : cases) {
    // The file outlives a case: without this, alice from the first case would still be there in
    // the second, which needs no accounts.
    std::remove(accounts.c_str());
    if (c.account) {
      ASSERT_TRUE(AddAccount(accounts, "alice", "correct horse").Ok());
    }
    ConsoleServer server({});
    ConsoleOptions options;
    options.address = "0.0.0.0";
    options.port = 0;
    // Empty strings mean no TLS files; Sub is called only for a real name. The broken certificate
    // is paired with the good key.
    options.certificateFile = *c.certificate ? folder.Sub(c.certificate) : "";
    options.keyFile = *c.certificate ? key : "";
    options.accountsFile = accounts;
    const ConsoleResult result = server.Start(options);
    EXPECT_EQ(result.outcome, c.outcome) << c.certificate << ": " << result.Describe();
    // A refused start leaves no server to connect to.
    if (!result.Ok()) continue;
    // Reached by any name, but nothing is read without a login.
    httplib::Client client("https://127.0.0.1:" + std::to_string(server.Port()));
    // This client is not given the certificate to trust, and the case is about access, not
    // identity.
    client.enable_server_certificate_verification(false);
    const auto closed = client.Get("/api/overview", {{"Host", "console.example:8780"}});
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, 401);
    // The same client gets in with the right password, so the 401 came from the missing login.
    EXPECT_EQ(testing::LogIn(client, "alice", "correct horse").status, 200);
  }
}

}  // namespace
}  // namespace web
