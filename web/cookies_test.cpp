/*
 * Checks the cookie reader against a table of headers and the two writers against exact strings.
 * The tokens are built from kTokenLength, so the table follows a change of the token's length.
 * Each case states only its outcome; the loop derives the expected token from it.
 */
#include "web/cookies.h"

#include <gtest/gtest.h>

#include "web/sessions.h"

namespace web {
namespace {

TEST(CookiesTest, OnlyAWellFormedSessionCookieIsTaken) {
  const std::string token(kTokenLength, 'c');
  const std::string name = kSessionCookie;
  struct Case {
    std::string header;
    CookieOutcome outcome;
  };
  // The cases go in pairs around a rule: other cookies and a longer name are passed over as kNone,
  // but once the name matches, a missing, short, long or upper-case value is kMalformed. The
  // oversized header is 2 + 4096 = 4098 bytes and has no session cookie, so its length alone
  // refuses it. The last case shows that bytes above 0x7f in other cookies do no harm.
  const Case cases[] = {
      {"", CookieOutcome::kNone},
      {"theme=dark; lang=en", CookieOutcome::kNone},
      {"junk", CookieOutcome::kNone},
      {name + "=" + token, CookieOutcome::kToken},
      {"theme=dark; " + name + "=" + token + "; x=1", CookieOutcome::kToken},
      {name + "=\"" + token + "\"", CookieOutcome::kToken},
      {name + "x=" + token, CookieOutcome::kNone},
      {name, CookieOutcome::kMalformed},
      {name + "=", CookieOutcome::kMalformed},
      {name + "=" + token.substr(1), CookieOutcome::kMalformed},
      {name + "=" + token + "0", CookieOutcome::kMalformed},
      {name + "=" + std::string(kTokenLength, 'C'), CookieOutcome::kMalformed},
      {name + "=" + std::string(kTokenLength - 2, 'c') + "%00", CookieOutcome::kMalformed},
      {name + "=" + token + "; " + name + "=" + token, CookieOutcome::kMalformed},
      {name + "=" + token + std::string(1, '\x01'), CookieOutcome::kMalformed},
      {"a=" + std::string(kMaxCookieHeader, 'b'), CookieOutcome::kMalformed},
      {"\xff\xfe=\xc3\x28", CookieOutcome::kNone},
  };
  for (const Case& c : cases) {
    const SessionCookie cookie = ReadSessionCookie(c.header);
    EXPECT_EQ(cookie.outcome, c.outcome) << c.header.substr(0, 100);
    // A refused header must leave the token empty, even where a well-formed cookie came before the
    // duplicate.
    EXPECT_EQ(cookie.token, c.outcome == CookieOutcome::kToken ? token : "") << c.header;
  }
}

TEST(CookiesTest, TheCookieIsHttpOnlyStrictAndSecureOverTls) {
  const std::string token(kTokenLength, 'c');
  EXPECT_EQ(SetSessionCookie(token, std::chrono::seconds(60), true),
            std::string(kSessionCookie) + "=" + token +
                "; Max-Age=60; Path=/; HttpOnly; SameSite=Strict; Secure");
  // Searches for the bare word, so the attribute is caught wherever it might stand.
  EXPECT_EQ(SetSessionCookie(token, std::chrono::seconds(60), false).find("Secure"),
            std::string::npos);
  EXPECT_EQ(
      ClearSessionCookie(true),
      std::string(kSessionCookie) + "=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict; Secure");
}

}  // namespace
}  // namespace web
