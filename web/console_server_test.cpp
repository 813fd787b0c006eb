/*
 * Starts a console on loopback over a small tree of pieces and a system log, and checks over real
 * HTTP what it serves, what it refuses and with which status. The fixture takes the tree and the
 * log from TreeAndLogTest, adds two log lines and one made-up server status, and leaves reading
 * open, so no test here logs in. The last two tests do without the fixture: they make their own
 * servers to check the address rule and a port already taken.
 */
#include "web/console_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "web/testing/tree_and_log_test.h"

namespace web {
namespace {

class ConsoleServerTest : public testing::TreeAndLogTest {
 protected:
  void SetUp() override {
    // Comes first, since the log and its database used below belong to the base.
    TreeAndLogTest::SetUp();
    // The line that the /api/log?server=Gate case looks for.
    log_.LogServer(persistence::LOG_WARING, "Gate", "CAM 1", "Login Fail!");
    log_.LogSystem(persistence::LOG_INFO, "Engine start");
    ConsoleSources sources;
    // Takes the engine's place: one server with a known name and login state, which the overview
    // case finds in the JSON.
    sources.servers = [] {
      engine::ServerStatus gate;
      gate.server = "Gate";
      gate.loggedIn = true;
      return std::vector<engine::ServerStatus>{gate};
    };
    sources.logDatabase = LogDatabase();
    server_ = std::make_unique<ConsoleServer>(sources);
    ConsoleOptions options;
    options.port = 0;
    const ConsoleResult started = server_->Start(options);
    ASSERT_TRUE(started.Ok()) << started.Describe();
    ASSERT_GT(server_->Port(), 0);
  }
  void TearDown() override {
    // The console reads the base's tree and log, so it must stop before the base takes them down.
    server_.reset();
    TreeAndLogTest::TearDown();
  }

  httplib::Client Client() { return httplib::Client("127.0.0.1", server_->Port()); }
  std::string OwnHost() { return "127.0.0.1:" + std::to_string(server_->Port()); }

  std::unique_ptr<ConsoleServer> server_;
};

// Both parts go in as written, so callers encode them: a blank as %20, and %2F where a slash is to
// be smuggled into a part. The leading "/pieces" is seven characters, which the /play cases drop
// with substr(7) to keep "/D/..." and the rest.
std::string PieceUrl(const std::string& channel, const std::string& name) {
  return std::string("/pieces/D/") + testing::kDay + "/Gate/" + channel + "/" + name;
}

TEST_F(ConsoleServerTest, AnswersAndRefusals) {
  using testing::kLinkedPiece;
  using testing::kPlainPiece;
  struct Case {
    const char* method;
    std::string path;
    int status;
    const char* contentType;  // start of it; null: not checked
    const char* bodyHas;      // null: not checked
  };
  // The status shows how far a path got. An encoded slash is decoded before the routes are
  // matched, so "..%2Fsecret.mp4" makes too many parts, fits no route and is 404. A plain ".." as
  // the channel still makes five parts, reaches the checks of the piece route and is 400. Drive E
  // is well formed but holds no such piece, so it is 404 again, while a lowercase d is 400.
  const Case cases[] = {
      {"GET", "/", 200, "text/html", "<title>Recolta console</title>"},
      {"GET", "/assets/console.js", 200, "text/javascript", "refreshOverview"},
      {"GET", "/assets/console.css", 200, "text/css", nullptr},
      {"GET", "/assets/icon.svg", 200, "image/svg+xml", "<svg"},
      {"GET", "/api/overview", 200, "application/json", R"("server":"Gate","loggedIn":true)"},
      {"GET", "/api/log?server=Gate", 200, "application/json", "Login Fail!"},
      {"GET", "/api/log?level=9", 400, nullptr, "bad level"},
      {"GET", "/api/log?order=asc", 400, nullptr, "unknown parameter"},
      // Nothing outside the built-in page is served, however the path is put.
      {"GET", "/assets/../CMakeLists.txt", 404, nullptr, nullptr},
      {"GET", "/assets/%2e%2e/%2e%2e/etc/passwd", 404, nullptr, nullptr},
      {"GET", "/../../../../etc/passwd", 404, nullptr, nullptr},
      {"GET", "/assets/index.html", 404, nullptr, nullptr},
      {"GET", "/logdata", 404, nullptr, nullptr},
      {"GET", "/api/log?q=" + std::string(kMaxParameterValue + 1, 'a'), 414, nullptr, nullptr},
      {"GET", "/api/log?q=" + std::string(20000, 'a'), 414, nullptr, nullptr},
      {"POST", "/api/log", 405, nullptr, nullptr},
      {"GET", "/api/days", 200, "application/json", R"({"days":["20270101"]})"},
      {"GET", "/api/pieces?day=20270101", 200, "application/json", kPlainPiece},
      {"GET", "/api/pieces?day=..%2F..", 400, nullptr, nullptr},
      {"GET", "/api/calendar", 200, "application/json",
       R"("server":"Gate","channel":"CAM 1","hours":{"20270101":768})"},
      {"GET", "/api/calendar?days=0", 400, nullptr, nullptr},
      {"GET", "/api/calendar?days=1x", 400, nullptr, nullptr},
      {"GET", "/api/pieces", 400, nullptr, nullptr},
      {"GET", PieceUrl("CAM%201", kPlainPiece), 200, "video/mp4", "ftypisom"},
      // A piece is named only by its parts: no part may climb, hold a
      // separator or be a link out of the tree.
      {"GET", PieceUrl("CAM%201", kLinkedPiece), 404, nullptr, nullptr},
      {"GET", "/pieces/D/20270101/Yard/CAM%202/" + std::string(kPlainPiece), 404, nullptr, nullptr},
      {"GET", PieceUrl("CAM%201", "..%2F..%2F..%2F..%2Fsecret.mp4"), 404, nullptr, nullptr},
      {"GET", PieceUrl("%2e%2e", "..%2Fsecret.mp4"), 404, nullptr, nullptr},
      {"GET", PieceUrl("..", "1-2-3.mp4"), 400, nullptr, nullptr},
      {"GET", PieceUrl("CAM%201", "notes.txt"), 400, nullptr, nullptr},
      {"GET", PieceUrl("CAM%201%00", kPlainPiece), 400, nullptr, nullptr},
      {"GET", "/pieces/D/20270101/../../../secret.mp4", 404, nullptr, nullptr},
      {"GET", "/pieces/%2e%2e/20270101/Gate/CAM%201/" + std::string(kPlainPiece), 400, nullptr,
       nullptr},
      {"GET", "/pieces/E/20270101/Gate/CAM%201/" + std::string(kPlainPiece), 404, nullptr, nullptr},
      // Played through the remux, by the same parts and the same checks.
      {"GET", "/play" + PieceUrl("CAM%201", testing::kMarkedPiece).substr(7), 415, nullptr,
       "no video"},
      {"GET", "/play" + PieceUrl("CAM%201", kLinkedPiece).substr(7), 404, nullptr, nullptr},
      {"GET", "/play/D/20270101/Yard/CAM%202/" + std::string(kPlainPiece), 404, nullptr, nullptr},
      {"GET", "/play/D/20270101/../../../secret.mp4", 404, nullptr, nullptr},
      {"GET", "/play" + PieceUrl("..", "1-2-3.mp4").substr(7), 400, nullptr, nullptr},
      {"GET", "/play/d/20270101/Gate/CAM%201/" + std::string(kPlainPiece), 400, nullptr, nullptr},
      {"DELETE", "/", 405, nullptr, nullptr},
  };
  auto client = Client();
  for (const Case& c : cases) {
    // Built by hand so that one loop can send any method, DELETE as well as GET.
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    const auto answer = client.send(request);
    ASSERT_TRUE(answer) << c.path;
    // Cut to 80 characters, as one of the paths is over 20,000 long.
    EXPECT_EQ(answer->status, c.status) << c.method << " " << c.path.substr(0, 80);
    if (c.contentType) {
      // rfind from position 0 tests the beginning only, so a charset may follow the type.
      EXPECT_EQ(answer->get_header_value("Content-Type").rfind(c.contentType, 0), 0u) << c.path;
    }
    if (c.bodyHas) {
      EXPECT_NE(answer->body.find(c.bodyHas), std::string::npos) << c.path << ": " << answer->body;
    }
    EXPECT_EQ(answer->body.find("root:"), std::string::npos) << c.path;  // the secret's bytes
    // Every answer, refusals too, keeps the page to its own origin.
    const std::string policy = answer->get_header_value("Content-Security-Policy");
    // The policy is a default header of the server, so a 404 or 414 must carry it as well as a
    // page.
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << c.path;
    // Catches 'unsafe-inline' and 'unsafe-eval' alike, should a later policy let them in.
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << c.path;
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
  }
}

// The same URL three ways. The route deals only with the download parameter; the library cuts the
// ranges by asking the content provider for an offset and a length.
TEST_F(ConsoleServerTest, PiecesComeWholeInPartsOrAsDownloads) {
  auto client = Client();
  const std::string url = PieceUrl("CAM%201", testing::kPlainPiece);
  const auto whole = client.Get(url);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, testing::kPlainBytes);
  // Without download=1 the browser must be free to show the piece in place.
  EXPECT_FALSE(whole->has_header("Content-Disposition"));
  // A player seeks by ranges.
  const auto part = client.Get(url, {{"Range", "bytes=4-11"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  // Both ends of a range count, so 4-11 is eight bytes, the ones after the first four of the file.
  EXPECT_EQ(part->body, "ftypisom");
  const auto saved = client.Get(url + "?download=1");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->body, testing::kPlainBytes);
  // The saved file keeps the piece's own name, in quotes.
  EXPECT_EQ(saved->get_header_value("Content-Disposition"),
            std::string("attachment; filename=\"") + testing::kPlainPiece + "\"");
}

TEST_F(ConsoleServerTest, AnswersOnlyRequestsAddressedToThisHost) {
  struct Case {
    std::string host;
    int status;
  };
  const std::string port = std::to_string(server_->Port());
  const Case cases[] = {
      {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200}, {"attacker.example:" + port, 421},
      {"attacker.example", 421},  {"127.0.0.1:1", 421},
  };
  auto client = Client();
  for (const Case& c : cases) {
    const auto answer = client.Get("/api/overview", {{"Host", c.host}});
    ASSERT_TRUE(answer) << c.host;
    EXPECT_EQ(answer->status, c.status) << c.host;
  }
}

TEST(ConsoleStartTest, ListensOnlyOnLoopback) {
  struct Case {
    const char* address;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true}, {"127.8.9.1", true},   {"::1", true},          {"localhost", true},
      {"0.0.0.0", false},  {"::", false},         {"192.168.1.2", false}, {"128.0.0.1", false},
      {"", false},         {"127.0.0.1 ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.address;

  ConsoleServer server({});
  ConsoleOptions options;
  options.address = "0.0.0.0";
  options.port = 0;
  const ConsoleResult refused = server.Start(options);
  // Neither certificate nor accounts are given. The address is checked first, so the outcome is
  // NotLoopback and not NoAccounts.
  EXPECT_EQ(refused.outcome, ConsoleOutcome::NotLoopback);
  EXPECT_NE(refused.Describe().find("not a loopback address"), std::string::npos);
  EXPECT_EQ(server.Port(), 0);
}

TEST(ConsoleStartTest, TakenPortIsReported) {
  ConsoleServer first({});
  ConsoleOptions options;
  options.port = 0;
  ASSERT_TRUE(first.Start(options).Ok());
  // A second Start on a running console must leave it as it was: its port is still used below.
  EXPECT_EQ(first.Start(options).outcome, ConsoleOutcome::AlreadyRunning);
  ConsoleServer second({});
  // A fixed port this time, so the bind itself has to fail. That depends on the server's socket
  // options leaving out SO_REUSEPORT, with which two listeners could share the port.
  options.port = first.Port();
  const ConsoleResult taken = second.Start(options);
  EXPECT_EQ(taken.outcome, ConsoleOutcome::BindFailed);
  EXPECT_NE(taken.Describe().find("cannot listen on 127.0.0.1:" + std::to_string(first.Port())),
            std::string::npos);
  // Stopped only now, since the port had to stay taken while the second console tried it.
  first.Stop();
  EXPECT_EQ(first.Port(), 0);
}

}  // namespace
}  // namespace web
