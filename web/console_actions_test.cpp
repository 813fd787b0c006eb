/*
 * Drives the action routes over real HTTP, through login, cookie and CSRF header, against a
 * ConsoleServer on loopback. The engine is a callback that records each request, so the tests can
 * tell what reached it from what was turned away earlier. Verify runs against real files in the
 * fixture's folder. The server calls back into the fixture's members, so it has to be stopped
 * before they go.
 */
#include "web/console_actions.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "persistence/testing/temp_folder_test.h"
#include "storage/day_manifest.h"
#include "web/accounts.h"
#include "web/console_auth.h"
#include "web/console_server.h"
#include "web/testing/backup_tree.h"
#include "web/testing/console_login.h"

namespace web {
namespace {

// A console on loopback over the small backup tree; the engine's part
// answers as the engine would for a server named "Gate" that is logged in.
class ConsoleActionsTest : public persistence::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    testing::MakeBackupTree(folder_);
    ASSERT_TRUE(AddAccount(Path("WebAccounts.txt"), "alice", "correct horse").Ok());
    ConsoleSources sources;
    sources.log = [this](const std::string& line) { log_.Add(line); };
    sources.engine = [this](const ActionRequest& request) {
      // The server runs its handlers on its own threads, while the test reads asked_ from another.
      std::lock_guard guard(lock_);
      asked_.push_back(request);
      if (request.server != "Gate") return ActionResult{ActionOutcome::kUnknown, "no such server"};
      return ActionResult{ActionOutcome::kDone, "backup started"};
    };
    server_ = std::make_unique<ConsoleServer>(sources);
    ConsoleOptions options;
    // Port 0 lets the system pick a free one, so runs side by side do not collide; Port() tells
    // which it was.
    options.port = 0;
    options.accountsFile = Path("WebAccounts.txt");
    ASSERT_TRUE(server_->Start(options).Ok());
  }
  void TearDown() override {
    // Stops the server before the base fixture tears down, as its callbacks use this object and
    // its files lie in the folder.
    server_.reset();
    TempFolderTest::TearDown();
  }

  // Sends both the session cookie and the CSRF header, so what a case gets back comes from the
  // action route and not from the login checks.
  httplib::Result Act(const std::string& action, const httplib::Params& fields,
                      const testing::LoggedIn& as) {
    httplib::Client client("127.0.0.1", server_->Port());
    return client.Post("/api/actions/" + action, {{"Cookie", as.cookie}, {kCsrfHeader, as.csrf}},
                       fields);
  }

  testing::LogLines log_;
  // Guards asked_.
  std::mutex lock_;
  std::vector<ActionRequest> asked_;
  std::unique_ptr<ConsoleServer> server_;
};

TEST_F(ConsoleActionsTest, EngineActionsAreDoneForALoginAndLogged) {
  httplib::Client client("127.0.0.1", server_->Port());
  // Without a login nothing reaches the engine.
  EXPECT_EQ(client.Post("/api/actions/start", httplib::Params{{"server", "Gate"}})->status, 401);
  const auto alice = testing::LogIn(client, "alice", "correct horse");
  ASSERT_EQ(alice.status, 200);
  // The cookie alone is not enough: without the CSRF header the POST is refused with 403 although
  // the session is valid.
  EXPECT_EQ(client
                .Post("/api/actions/start", {{"Cookie", alice.cookie}},
                      httplib::Params{{"server", "Gate"}})
                ->status,
            403);
  struct Case {
    const char* action;
    std::string server;
    int status;
    const char* logged;  // null: nothing reaches the engine
  };
  // Four cases reach the engine, Yard among them, since only the engine knows its servers. The 65
  // letters are one more than the longest name allowed. An unknown action such as delete passes
  // the login checks by its path's prefix and gets 404 because no route matches.
  const Case cases[] = {
      {"start", "Gate", 200, "Web Console: start Gate by alice: backup started"},
      {"stop", "Gate", 200, "Web Console: stop Gate by alice"},
      {"resume", "Gate", 200, "Web Console: resume Gate by alice"},
      {"start", "Yard", 404, "Web Console: start Yard by alice: no such server"},
      {"start", "", 400, nullptr},
      {"start", "..", 400, nullptr},
      {"stop", "a/b", 400, nullptr},
      {"stop", "Gate\nforged line", 400, nullptr},
      {"stop", std::string(65, 'g'), 400, nullptr},
      {"delete", "Gate", 404, nullptr},
  };
  std::size_t reached = 0;
  for (const Case& c : cases) {
    const auto answer = Act(c.action, {{"server", c.server}}, alice);
    ASSERT_TRUE(answer) << c.action;
    EXPECT_EQ(answer->status, c.status) << c.action << " " << c.server;
    if (c.logged) {
      EXPECT_TRUE(log_.Has(c.logged)) << c.logged;
      ++reached;
    }
  }
  std::lock_guard guard(lock_);
  // Also covers the two POSTs before the table: had either reached the engine, the count would be
  // higher. An ASSERT, because the indexes below need the entries to exist.
  ASSERT_EQ(asked_.size(), reached);
  EXPECT_EQ(asked_[1].kind, ActionKind::kStop);
  EXPECT_EQ(asked_[2].kind, ActionKind::kResume);
}

TEST_F(ConsoleActionsTest, AVerifyReportsTheDayAndChangesNothing) {
  httplib::Client client("127.0.0.1", server_->Port());
  const auto alice = testing::LogIn(client, "alice", "correct horse");
  ASSERT_EQ(alice.status, 200);
  // A day of its own, a piece in it that the tree's traps do not touch.
  constexpr const char* kDay = "20270103";
  const std::string channel = Path(std::string("D/_VIDEO_BACKUP_/") + kDay + "/Gate/CAM 1");
  std::filesystem::create_directories(channel);
  const std::string piece = channel + "/" + testing::kPlainPiece;
  std::ofstream(piece, std::ios::binary) << testing::kPlainBytes;
  // The Windows form of the recorder's folder for that day, one level above channel, as
  // EnsureManifest takes it.
  const std::string gate = std::string("D:\\_VIDEO_BACKUP_\\") + kDay + "\\Gate\\";
  struct Step {
    const char* day;
    std::function<void()> before;
    int status;
    const char* says;
  };
  // The steps build on each other and must stay in this order. The piece first counts as written
  // before manifests, then as sound once its manifest exists, and last as too long when four bytes
  // are appended after that. In the fourth step the closing quote shows that the message ends
  // there, without the remark on manifests.
  const Step steps[] = {
      {"2027-01-01", [] {}, 400, "bad day"},
      {"20270102", [] {}, 200, "20270102 Gate: nothing backed up"},
      {kDay, [] {}, 200, "1 piece on 1 drive, none damaged, 1 written before manifests"},
      {kDay, [&] { ASSERT_TRUE(storage::EnsureManifest(gate, false)); }, 200,
       "20270103 Gate: 1 piece on 1 drive, none damaged\""},
      {kDay, [&] { std::ofstream(piece, std::ios::app) << "more"; }, 200,
       "1 damaged (D: CAM 1/20270101080000-20270101081000-2.mp4 long)"},
  };
  for (const Step& step : steps) {
    step.before();
    const auto answer = Act("verify", {{"server", "Gate"}, {"day", step.day}}, alice);
    ASSERT_TRUE(answer) << step.says;
    EXPECT_EQ(answer->status, step.status) << answer->body;
    EXPECT_NE(answer->body.find(step.says), std::string::npos) << answer->body;
  }
  // The log line gives server and day as asked for, then the verdict, which starts with the day.
  EXPECT_TRUE(log_.Has("Web Console: verify Gate 20270103 by alice: 20270103 Gate: "));
  // Read-only: the damaged piece is where it was, with its bytes.
  std::ifstream in(piece, std::ios::binary);
  // Damage is only reported: the appended bytes are still there, so the piece was neither repaired
  // nor moved.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), testing::kPlainBytes + "more");
  std::lock_guard guard(lock_);
  // A verify is done by the console itself and must work without asking the engine.
  EXPECT_TRUE(asked_.empty());
}

}  // namespace
}  // namespace web
