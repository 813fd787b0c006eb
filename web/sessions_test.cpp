/*
 * Checks the session table and the CSRF comparison on a hand-stepped clock: times are offsets from
 * a default time point, so nothing waits. The first test takes one table with small limits through
 * expiry, ending, eviction and malformed tokens. Its parts depend on their order, because a
 * session left over from one would take up one of the three places in the next.
 */
#include "web/sessions.h"

#include <gtest/gtest.h>

#include <set>

namespace web {
namespace {

using std::chrono::seconds;

TEST(SessionsTest, TokensAreRandomAndSessionsEnd) {
  SessionLimits limits;
  limits.idle = seconds(10);
  limits.lifetime = seconds(25);
  limits.most = 3;
  SessionTable table(limits);
  const SteadyTime start{};
  const Session alice = table.Create("alice", start);
  EXPECT_TRUE(IsTokenText(alice.token));
  EXPECT_TRUE(IsTokenText(alice.csrf));
  EXPECT_NE(alice.token, alice.csrf);
  std::set<std::string> seen{alice.token, alice.csrf};
  // Throwaway tables keep these fifty sessions out of the table under test, where they would evict
  // alice.
  for (int i = 0; i < 50; ++i)
    EXPECT_TRUE(seen.insert(SessionTable().Create("x", start).token).second);

  struct Step {
    int at;  // seconds from start
    bool found;
  };
  // Used every 9 s it outlives its idle time, never its lifetime.
  const Step steps[] = {{9, true}, {18, true}, {24, true}, {25, false}, {26, false}};
  // The use at 24 s leaves a gap of only 1 s at 25 s, so the lifetime alone ends the session
  // there. The step at 26 s shows that it stays gone.
  for (const Step& step : steps) {
    const auto found = table.Find(alice.token, start + seconds(step.at));
    EXPECT_EQ(found.has_value(), step.found) << step.at;
    if (found) {
      EXPECT_EQ(found->account, "alice");
      EXPECT_EQ(found->csrf, alice.csrf);
    }
  }
  const Session bob = table.Create("bob", start);
  EXPECT_FALSE(table.Find(bob.token, start + seconds(10)));  // idle too long

  const Session carol = table.Create("carol", start);
  EXPECT_TRUE(table.Find(carol.token, start));
  table.End(carol.token);
  EXPECT_FALSE(table.Find(carol.token, start));

  // Beyond the most sessions the oldest goes.
  const Session first = table.Create("d", start);
  const Session second = table.Create("e", start + seconds(1));
  const Session third = table.Create("e", start + seconds(2));
  // The table was empty before "d", so three live sessions fill it now; none is idle for 10 s yet,
  // and "d" has the earliest creation time.
  const Session fourth = table.Create("f", start + seconds(3));
  EXPECT_FALSE(table.Find(first.token, start + seconds(4)));
  EXPECT_TRUE(table.Find(fourth.token, start + seconds(4)));
  // Both sessions of "e" go with one call, and "f" stays.
  table.EndAccount("e");
  EXPECT_FALSE(table.Find(second.token, start + seconds(4)));
  EXPECT_FALSE(table.Find(third.token, start + seconds(4)));
  EXPECT_TRUE(table.Find(fourth.token, start + seconds(4)));

  // The last text has the right length of 64 and fails only for its capital letters.
  const char* notTokens[] = {"", "abc", "../../etc/passwd",
                             "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"};
  for (const char* text : notTokens) EXPECT_FALSE(table.Find(text, start)) << text;
}

TEST(SessionsTest, CsrfTokensMatchOnlyWhole) {
  const std::string token(kTokenLength, 'a');
  struct Case {
    std::string given;
    bool matches;
  };
  const Case cases[] = {
      {token, true},
      {"", false},
      {token.substr(1), false},
      {token + "a", false},
      {std::string(kTokenLength - 1, 'a') + "b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CsrfMatches(token, c.given), c.matches) << c.given;
  // Equal but empty tokens must not match, or a session without a token would accept a missing
  // header.
  EXPECT_FALSE(CsrfMatches("", ""));
}

}  // namespace
}  // namespace web
