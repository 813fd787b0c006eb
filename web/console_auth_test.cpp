/*
 * Runs a real console on a loopback port and checks its door over HTTP: what answers without a
 * session, what an action needs besides the cookie, how bad cookies and failed logins are met, and
 * when a start is refused for lack of accounts. The fixture writes two accounts to a test folder;
 * each test then picks through Start whether reading needs a login. LogIn yields the cookie and
 * CSRF token, which the tests send by hand on later requests. Lines the server logs land in log_
 * for checking.
 */
#include "web/console_auth.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "platform/testing/test_folder.h"
#include "web/accounts.h"
#include "web/console_server.h"
#include "web/cookies.h"
#include "web/testing/console_login.h"

namespace web {
namespace {

using testing::LogIn;

constexpr const char* kPassword = "correct horse";

// A console on loopback whose every page needs a login, as beyond it.
class ConsoleAuthTest : public ::testing::Test {
 protected:
  // Only the accounts are prepared here. The server waits for Start, because the tests differ in
  // whether reading needs a login.
  void SetUp() override {
    accounts_ = folder_.Sub("WebAccounts.txt");
    ASSERT_TRUE(AddAccount(accounts_, "alice", kPassword).Ok());
    ASSERT_TRUE(AddAccount(accounts_, "bob", "battery staple").Ok());
  }
  // Call it before Client, which asks server_ for its port. Port 0 takes any free port, so runs
  // side by side do not collide.
  void Start(bool loginForReading) {
    ConsoleSources sources;
    sources.log = [this](const std::string& line) { log_.Add(line); };
    server_ = std::make_unique<ConsoleServer>(sources);
    ConsoleOptions options;
    options.port = 0;
    options.accountsFile = accounts_;
    options.loginForReading = loginForReading;
    // The limiter test counts on both numbers: two failures are free, and the try after them must
    // wait 30 seconds.
    options.logins.freeFailures = 2;
    options.logins.firstWait = std::chrono::seconds(30);
    const ConsoleResult started = server_->Start(options);
    ASSERT_TRUE(started.Ok()) << started.Describe();
  }
  httplib::Client Client() { return httplib::Client("127.0.0.1", server_->Port()); }

  platform::testing::TestFolder folder_;
  std::string accounts_;
  testing::LogLines log_;
  // Declared after log_, so it is destroyed before it: the server's log callback writes to log_
  // and must not outlive it.
  std::unique_ptr<ConsoleServer> server_;
};

TEST_F(ConsoleAuthTest, NothingButTheLoginPageWithoutALogin) {
  Start(true);
  auto client = Client();
  struct Case {
    const char* path;
    int status;
    // Null: the body is not checked.
    const char* bodyHas;
  };
  // The front page redirects a person to the login, while scripts, JSON and pieces get a plain
  // 401. The door stands before the routes, so the piece's 401 comes before any look at the disk.
  const Case closed[] = {
      {"/", 303, nullptr},
      {"/login", 200, "id=\"login\""},
      {"/assets/login.js", 200, "/api/login"},
      {"/assets/console.css", 200, nullptr},
      {"/api/session", 200, "\"account\":null"},
      {"/assets/console.js", 401, nullptr},
      {"/api/overview", 401, nullptr},
      {"/api/log", 401, nullptr},
      {"/api/days", 401, nullptr},
      {"/pieces/D/20270101/Gate/CAM%201/1-2-3.mp4", 401, nullptr},
  };
  for (const Case& c : closed) {
    const auto answer = client.Get(c.path);
    // Without an answer there is nothing to dereference, so a lost connection must end the test
    // here.
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path;
    if (c.bodyHas) {
      EXPECT_NE(answer->body.find(c.bodyHas), std::string::npos) << c.path;
    }
  }
  // The client does not follow redirects by default, so the 303 itself can be read.
  EXPECT_EQ(client.Get("/")->get_header_value("Location"), "/login");

  const auto alice = LogIn(client, "alice", kPassword);
  ASSERT_EQ(alice.status, 200);
  EXPECT_TRUE(log_.Has("Web Console Login: alice from 127.0.0.1"));
  // The client keeps no cookies. Each request carries them explicitly, so one client can play both
  // the logged-in and the anonymous browser.
  const httplib::Headers with = {{"Cookie", alice.cookie}};
  for (const char* path : {"/", "/assets/console.js", "/api/overview", "/api/days"}) {
    const auto answer = client.Get(path, with);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 200) << path;
  }
  const auto session = client.Get("/api/session", with);
  // The closing quote is part of the search, so the whole token must match, not just its
  // beginning.
  EXPECT_NE(session->body.find("\"account\":\"alice\",\"csrf\":\"" + alice.csrf + "\""),
            std::string::npos)
      << session->body;

  // Logging out is an action: it needs the CSRF token, and ends the session.
  EXPECT_EQ(client.Post("/api/logout", with, "", "text/plain")->status, 403);
  // A copy, so that "with" keeps the cookie alone for the request after the logout.
  httplib::Headers withToken = with;
  withToken.emplace(kCsrfHeader, alice.csrf);
  const auto out = client.Post("/api/logout", withToken, "", "text/plain");
  EXPECT_EQ(out->status, 200);
  // False because this console speaks plain HTTP, so its cookies are not marked Secure.
  EXPECT_EQ(out->get_header_value("Set-Cookie"), ClearSessionCookie(false));
  // The old cookie is sent again on purpose: the session must be gone on the server, not merely
  // cleared in the browser.
  EXPECT_EQ(client.Get("/api/overview", with)->status, 401);

  // A removed account's session ends too.
  const auto bob = LogIn(client, "bob", "battery staple");
  ASSERT_EQ(bob.status, 200);
  // Proves the session good first, so that the 401 below can come only from the removal.
  EXPECT_EQ(client.Get("/api/overview", {{"Cookie", bob.cookie}})->status, 200);
  // The file changes under a running server, which must notice without a restart.
  ASSERT_TRUE(RemoveAccount(accounts_, "bob").Ok());
  EXPECT_EQ(client.Get("/api/overview", {{"Cookie", bob.cookie}})->status, 401);
}

TEST_F(ConsoleAuthTest, StateChangingRequestsNeedASessionAndItsCsrfToken) {
  Start(false);  // reading is open on loopback; changing is not
  auto client = Client();
  EXPECT_EQ(client.Get("/api/overview")->status, 200);
  const auto alice = LogIn(client, "alice", kPassword);
  ASSERT_EQ(alice.status, 200);
  ASSERT_FALSE(alice.csrf.empty());
  const auto other = LogIn(client, "bob", "battery staple");
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  // The status tells which check failed: 401 when no session comes with the request, 403 when
  // there is one but the token is absent or not its own. That is why a good token without the
  // cookie is 401.
  const Case cases[] = {
      {"no session", {}, 401},
      {"no token", {{"Cookie", alice.cookie}}, 403},
      {"empty token", {{"Cookie", alice.cookie}, {kCsrfHeader, ""}}, 403},
      {"another session's token", {{"Cookie", alice.cookie}, {kCsrfHeader, other.csrf}}, 403},
      {"the session's token cut",
       {{"Cookie", alice.cookie}, {kCsrfHeader, alice.csrf.substr(1)}},
       403},
      {"a token without the session", {{kCsrfHeader, alice.csrf}}, 401},
  };
  for (const Case& c : cases) {
    // Logout is the probe because a request wrongly let through would end alice's session, which
    // the check after the loop would show.
    const auto answer = client.Post("/api/logout", c.headers, "", "text/plain");
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
  }
  // Still logged in: none of them logged out.
  EXPECT_NE(client.Get("/api/session", {{"Cookie", alice.cookie}})->body.find("alice"),
            std::string::npos);
  // A login not from the page's script (a form of another site) is refused.
  const auto forged =
      client.Post("/api/login", httplib::Params{{"user", "alice"}, {"password", kPassword}});
  // The password is right, so the refusal rests on the absent X-Requested-With header alone.
  EXPECT_EQ(forged->status, 403);
  // With a good session and token the request passes the door, and a POST to a path without a
  // route ends as 405.
  EXPECT_EQ(client
                .Post("/api/elsewhere", {{"Cookie", alice.cookie}, {kCsrfHeader, alice.csrf}}, "",
                      "text/plain")
                ->status,
            405);
}

TEST_F(ConsoleAuthTest, MalformedCookiesAreRefused) {
  Start(true);
  auto client = Client();
  const std::string name = kSessionCookie;
  // In turn: no value, foreign characters, the right length in a letter that tokens do not use,
  // the same cookie twice, and a header two characters longer than kMaxCookieHeader.
  const std::string cookies[] = {
      name + "=",
      name + "=../../etc/passwd",
      name + "=" + std::string(kTokenLength, 'G'),
      name + "=" + std::string(kTokenLength, 'a') + "; " + name + "=" +
          std::string(kTokenLength, 'b'),
      "a=" + std::string(kMaxCookieHeader, 'b'),
  };
  for (const std::string& cookie : cookies) {
    // This path answers 200 without any cookie, so a 400 here is due to the cookie itself.
    const auto answer = client.Get("/api/session", {{"Cookie", cookie}});
    ASSERT_TRUE(answer) << cookie.substr(0, 80);
    EXPECT_EQ(answer->status, 400) << cookie.substr(0, 80);
    EXPECT_EQ(answer->get_header_value("Set-Cookie"), ClearSessionCookie(false));
  }
  // A well-formed token of no session is no session.
  const auto unknown =
      client.Get("/api/overview", {{"Cookie", name + "=" + std::string(kTokenLength, 'a')}});
  EXPECT_EQ(unknown->status, 401);
  EXPECT_EQ(client.Get("/login")->status, 200);
}

TEST_F(ConsoleAuthTest, FailedLoginsAreAnsweredAlikeAndLimited) {
  Start(true);
  auto client = Client();
  const auto wrongPassword = client.Post("/api/login", {{"X-Requested-With", "recolta-console"}},
                                         httplib::Params{{"user", "alice"}, {"password", "nope"}});
  const auto wrongUser = client.Post("/api/login", {{"X-Requested-With", "recolta-console"}},
                                     httplib::Params{{"user", "mallory"}, {"password", "nope"}});
  ASSERT_TRUE(wrongPassword && wrongUser);
  EXPECT_EQ(wrongPassword->status, 401);
  EXPECT_EQ(wrongUser->status, 401);
  // Same status and same body, so the answer does not tell which accounts exist. Only the log
  // tells the two failures apart.
  EXPECT_EQ(wrongPassword->body, wrongUser->body);
  EXPECT_FALSE(wrongPassword->has_header("Set-Cookie"));
  EXPECT_TRUE(log_.Has("Web Console Login Failed: alice from 127.0.0.1"));
  EXPECT_TRUE(log_.Has("Web Console Login Failed: unknown account from 127.0.0.1"));

  // Two failures from this address: the next try waits, the right password too.
  const auto limited = LogIn(client, "alice", kPassword);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.retryAfter, "30");
  EXPECT_TRUE(limited.cookie.empty());
  // bob has not failed once: the wait belongs to the address, not to the account.
  EXPECT_EQ(LogIn(client, "bob", "battery staple").status, 429);
}

TEST(ConsoleAuthStartTest, ALoginWithoutAccountsIsRefusedAtStart) {
  platform::testing::TestFolder folder;
  struct Case {
    const char* accounts;  // null: no file
    const char* says;
  };
  const Case cases[] = {
      {nullptr, "add one with: recolta-ctl web user add NAME"},
      {"", "add one with: recolta-ctl web user add NAME"},
      {"alice\tplain\n", "line 1 is damaged"},
  };
  for (const Case& c : cases) {
    const std::string file = folder.Sub("WebAccounts.txt");
    // Every round uses the same path, so the file of the round before must go, or the null case
    // would not be a missing file.
    std::remove(file.c_str());
    if (c.accounts) folder.Write("WebAccounts.txt", c.accounts);
    ConsoleServer server({});
    ConsoleOptions options;
    options.port = 0;
    options.accountsFile = file;
    options.loginForReading = true;
    const ConsoleResult refused = server.Start(options);
    EXPECT_EQ(refused.outcome, ConsoleOutcome::NoAccounts);
    EXPECT_NE(refused.Describe().find(c.says), std::string::npos) << refused.Describe();
    // The accounts are checked before anything is bound, so no port was ever taken.
    EXPECT_EQ(server.Port(), 0);
  }
}

}  // namespace
}  // namespace web
