/*
 * Drives RunWeb with scripted passwords against a test program folder, in one test whose steps
 * build on each other: accounts added early are what later refusals, the removal and the final
 * list depend on. The end state is checked both through the printed list and by reading the
 * accounts back.
 */
#include "ctl/web_commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/testing/test_folder.h"
#include "web/accounts.h"

namespace ctl {
namespace {

// What a person types, one answer per prompt.
PasswordSource Typed(std::vector<std::string> answers, bool twice) {
  // Shared because std::function may be copied: every copy takes from the same remaining answers,
  // and the const lambda can still erase through the pointer.
  auto left = std::make_shared<std::vector<std::string>>(std::move(answers));
  return {[left](const char*) {
            if (left->empty()) throw std::runtime_error("no password given");
            std::string next = left->front();
            left->erase(left->begin());
            return next;
          },
          twice};
}

TEST(WebCommandsTest, AccountsAreAddedListedAndRemoved) {
  platform::testing::TestProgramFolder folder;
  std::ostringstream out;
  EXPECT_EQ(RunWeb({"user", "list"}, Typed({}, false), out), 0);
  EXPECT_NE(out.str().find("no accounts"), std::string::npos);

  EXPECT_EQ(RunWeb({"user", "add", "alice"}, Typed({"correct horse", "correct horse"}, true), out),
            0);
  EXPECT_EQ(RunWeb({"user", "add", "bob"}, Typed({"battery staple"}, false), out), 0);
  struct Refusal {
    std::vector<std::string> args;
    PasswordSource passwords;
    const char* says;
  };
  // The second row needs alice from above. The carol rows must leave no account behind, which the
  // final list confirms.
  const Refusal refusals[] = {
      {{"user", "add", "carol"}, Typed({"correct horse", "correct hors"}, true), "differ"},
      {{"user", "add", "alice"}, Typed({"another one"}, false), "exists already"},
      {{"user", "add", "a/b"}, Typed({"long enough"}, false), "bad account name"},
      {{"user", "add", "carol"}, Typed({"short"}, false), "at least 8"},
      {{"user", "add", "carol"}, Typed({}, false), "no password"},
      {{"user", "remove", "nobody"}, Typed({}, false), "no account \"nobody\""},
  };
  for (const Refusal& r : refusals) {
    try {
      RunWeb(r.args, r.passwords, out);
      ADD_FAILURE() << r.args[2] << " was not refused";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(RunWeb({"user", "add"}, Typed({}, false), out), std::invalid_argument);
  EXPECT_THROW(RunWeb({"users"}, Typed({}, false), out), std::invalid_argument);

  EXPECT_EQ(RunWeb({"user", "remove", "bob"}, Typed({}, false), out), 0);
  // Drops the earlier output, so the exact comparison sees only the second list.
  out.str("");
  EXPECT_EQ(RunWeb({"user", "list"}, Typed({}, false), out), 0);
  EXPECT_EQ(out.str(), "alice\n");
  const auto accounts = web::ReadAccounts(platform::MapPath(platform::WebAccountsPath()));
  ASSERT_TRUE(accounts);
  // The first password still works, so the refused second add of alice did not replace it.
  EXPECT_TRUE(web::CheckLogin(*accounts, "alice", "correct horse"));
}

}  // namespace
}  // namespace ctl
