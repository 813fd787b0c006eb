/*
 * Drives the board, its two text formats and the file writer through their public calls. The board
 * tests send events in the order a server would, login, pass, pieces and bytes, then read the
 * result back through Snapshot and Find. The format tests look for exact pieces of the JSON and
 * Prometheus text, so a changed word or field order fails them. The writer tests use a real folder
 * under the temporary directory. Every test builds its own board or status, so none depends on
 * what another left behind.
 */
#include "engine/server_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/testing/local_time.h"

namespace engine {
namespace {

// A file that cannot be opened reads as an empty string, so a check that expects some text fails
// instead of throwing.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pointer leads into the vector passed in. With a temporary from Snapshot() it is good only
// until the end of that statement, so callers copy the status or read one field at once. Null
// means the board does not list the server.
const ServerStatus* Find(const std::vector<ServerStatus>& all, const std::string& name) {
  for (const auto& s : all)
    if (s.server == name) return &s;
  return nullptr;
}

TEST(StatusBoardTest, FollowsALoginAPassAndItsPieces) {
  StatusBoard board;
  board.SetLoggedIn("Gate", false, "login failed: refused by the recorder (user or password)");
  auto s = *Find(board.Snapshot(), "Gate");
  EXPECT_FALSE(s.loggedIn);
  EXPECT_EQ(s.lastError, "login failed: refused by the recorder (user or password)");

  board.SetLoggedIn("Gate", true, "");
  board.BeginPass("Gate", "2026-12-17");
  board.BeginPiece("Gate", 0, "Entrance", "20261217080000-20261217090000-2.mp4");
  board.AddBytes("Gate", 1000);
  board.AddBytes("Gate", 500);
  board.SetPercent("Gate", 0, "20261217080000-20261217090000-2.mp4", 40);
  // A negative percent must leave the stored value alone: the check below still expects 40.
  board.SetPercent("Gate", 0, "20261217080000-20261217090000-2.mp4", -1);  // an error code
  s = *Find(board.Snapshot(), "Gate");
  EXPECT_TRUE(s.loggedIn);
  EXPECT_TRUE(s.backingUp);
  EXPECT_EQ(s.lastError, "");
  EXPECT_EQ(s.day, "2026-12-17");
  EXPECT_EQ(s.channel, 1);  // counted from 1
  EXPECT_EQ(s.channelName, "Entrance");
  EXPECT_EQ(s.pieceBytes, 1500u);
  EXPECT_EQ(s.percent, 40);

  board.EndPiece("Gate", 0, "20261217080000-20261217090000-2.mp4", true);
  board.BeginPiece("Gate", 1, "Parking", "b.mp4");
  board.AddBytes("Gate", 7);
  board.EndPiece("Gate", 1, "b.mp4", false);
  // A normal outcome does not wipe the error of a failed piece: lastError still names b.mp4
  // afterwards.
  board.EndPass("Gate", "THREAD_NORMAL_EXIT", false);
  s = *Find(board.Snapshot(), "Gate");
  EXPECT_FALSE(s.backingUp);
  EXPECT_EQ(s.piece, "");
  EXPECT_EQ(s.pieceBytes, 0u);
  // 1000 + 500 from the first piece and 7 from the failed one: the total counts bytes whatever
  // becomes of their piece, while pieceBytes falls back to 0.
  EXPECT_EQ(s.totalBytes, 1507u);
  EXPECT_EQ(s.piecesDone, 1);
  EXPECT_EQ(s.piecesFailed, 1);
  EXPECT_EQ(s.lastError, "download of b.mp4 failed");

  board.Forget("Gate");
  EXPECT_EQ(Find(board.Snapshot(), "Gate"), nullptr);
}

TEST(StatusBoardTest, PiecesInFlightShowTheOldestAndCountTheirBytesTogether) {
  StatusBoard board;
  board.BeginPass("Gate", "2026-12-17");
  board.BeginPiece("Gate", 0, "Entrance", "a.mp4");
  board.AddBytes("Gate", 100);
  board.BeginPiece("Gate", 1, "Parking", "a.mp4");  // the same hours of another channel
  board.AddBytes("Gate", 50);
  // Both pieces share a name, so only the channel tells them apart. The 70 belongs to the newer
  // one and must not show; the 20 of the oldest does.
  board.SetPercent("Gate", 1, "a.mp4", 70);
  board.SetPercent("Gate", 0, "a.mp4", 20);
  auto s = *Find(board.Snapshot(), "Gate");
  EXPECT_EQ(s.piece, "a.mp4, a.mp4");
  EXPECT_EQ(s.piecesInFlight, 2);
  EXPECT_EQ(s.channel, 1);
  EXPECT_EQ(s.percent, 20);
  EXPECT_EQ(s.pieceBytes, 150u);  // a second piece does not start the count again

  // Ending the newer of two equal names must take out channel 1's piece. Matching by name alone
  // would remove the older one, and channelName would no longer be Entrance.
  board.EndPiece("Gate", 1, "a.mp4", true);
  board.BeginPiece("Gate", 1, "Parking", "c.mp4");
  s = *Find(board.Snapshot(), "Gate");
  EXPECT_EQ(s.piece, "a.mp4, c.mp4");
  EXPECT_EQ(s.channelName, "Entrance");
  EXPECT_EQ(s.percent, 20);
  // One piece was in flight throughout, so the count of 100 + 50 goes on when c.mp4 begins.
  EXPECT_EQ(s.pieceBytes, 150u);
  board.LeavePiece("Gate", 0, "a.mp4");  // stopped: neither done nor failed
  board.EndPiece("Gate", 1, "c.mp4", false);
  s = *Find(board.Snapshot(), "Gate");
  EXPECT_EQ(s.piecesInFlight, 0);
  EXPECT_EQ(s.piecesDone, 1);
  EXPECT_EQ(s.piecesFailed, 1);
  EXPECT_EQ(s.lastError, "download of c.mp4 failed");
  EXPECT_NE(StatusJson(board.Snapshot(), 0).find("\"pieces_in_flight\": 0, "), std::string::npos);
}

TEST(StatusBoardTest, ReportsTheRateOverItsWindow) {
  StatusBoard board;
  board.BeginPiece("Yard", 2, "CAM 3", "p.mp4");
  board.AddBytes("Yard", 4000);
  EXPECT_EQ(Find(board.Snapshot(), "Yard")->bytesPerSecond, 0);  // too early to tell
  // This test runs on the real clock, so it has to outlast the two-second window; the next
  // AddBytes then closes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  board.AddBytes("Yard", 4000);
  const double rate = Find(board.Snapshot(), "Yard")->bytesPerSecond;
  EXPECT_GT(rate, 2000);
  // 8000 bytes over at least 2.1 s is at most about 3810 a second. The lower bound of 2000 leaves
  // a slow machine up to 4 s.
  EXPECT_LE(rate, 8000 / 2.1 + 1);
}

// Pieces over before the rate's window, as fast ONVIF replays are: each is
// measured from its start to its last byte, and its rate shows until the
// next piece has one of its own.
TEST(StatusBoardTest, APieceShorterThanTheWindowShowsItsRateUntilTheNext) {
  using std::chrono::milliseconds;
  // The board's clock reads this variable by reference, so the test moves time by adding to it and
  // the expected rates are exact.
  std::chrono::steady_clock::time_point now{};
  StatusBoard board([&now] { return now; });
  auto rate = [&] { return Find(board.Snapshot(), "Gate")->bytesPerSecond; };
  board.BeginPass("Gate", "2026-12-17");
  board.BeginPiece("Gate", 0, "Entrance", "a.mp4");
  now += milliseconds(100);
  board.AddBytes("Gate", 1000);
  now += milliseconds(400);
  board.AddBytes("Gate", 1000);
  now += milliseconds(1000);  // landing the piece
  board.EndPiece("Gate", 0, "a.mp4", true);
  // 2000 bytes in the 0.5 s up to the last byte make 4000 a second. Counting the second spent
  // landing the piece would give about 1333.
  EXPECT_DOUBLE_EQ(rate(), 2000 / 0.5);
  now += milliseconds(1000);
  board.BeginPiece("Gate", 0, "Entrance", "b.mp4");
  now += milliseconds(1000);
  board.AddBytes("Gate", 3000);
  // Only 1 s into b.mp4, its window is not full, so the rate of a.mp4 still stands.
  EXPECT_DOUBLE_EQ(rate(), 2000 / 0.5);
  now += milliseconds(1500);
  board.AddBytes("Gate", 3000);
  // The window closes at 1 + 1.5 s with 3000 + 3000 bytes: 2400 a second.
  EXPECT_DOUBLE_EQ(rate(), 6000 / 2.5);
  now += milliseconds(100);
  board.AddBytes("Gate", 50000);  // the window has just begun: no measure
  board.EndPiece("Gate", 0, "b.mp4", true);
  // Because b.mp4 already filled a window, its end does not measure the short rest; 50000 bytes in
  // 0.1 s would have shown 500000 a second.
  EXPECT_DOUBLE_EQ(rate(), 6000 / 2.5);
  board.EndPass("Gate", "THREAD_NORMAL_EXIT", false);
  EXPECT_EQ(rate(), 0);
}

TEST(StatusFormatTest, EachCodeHasItsPlainWordsTheDaysBehindAndTheNextAttempt) {
  // The days behind depend on the local date, so the zone is fixed; far enough east of UTC it is
  // already 2 January at this moment.
  platform::testing::ScopedTimeZone utc("UTC");
  const std::int64_t now = 1798804800;  // 2027-01-01 12:00 UTC
  const struct {
    bool loggedIn;
    const char* day;
    const char* lastError;
    const char* stateText;
    const char* errorText;
    // Counted up to yesterday: on 1 January a pass of 31 December is 0 behind, one of 30 December
    // 1 and one of 27 December 4. No day at all also gives 0.
    long behind;
  } cases[] = {
      {false, "", "login failed: refused by the recorder (user or password)",
       "not logged in: cannot log in to the recorder: refused by the recorder (user or password)",
       "cannot log in to the recorder: refused by the recorder (user or password)", 0},
      {true, "2026-12-31", "", "logged in, waiting for the next day the plan backs up", "", 0},
      {true, "2026-12-27", "ERROR_DISK_BEEP",
       "logged in; the last pass ended: the backup stopped and the alarm sounded: no enabled "
       "drive has room, and the disk-full setting says stop (free space, or set DiskFull 0 to "
       "delete the oldest day)",
       "the backup stopped and the alarm sounded: no enabled drive has room, and the disk-full "
       "setting says stop (free space, or set DiskFull 0 to delete the oldest day)",
       4},
      {false, "2026-12-30", "SERVER_DISCONNECT",
       "not logged in: the connection to the recorder was lost; the engine logs in again by "
       "itself",
       "the connection to the recorder was lost; the engine logs in again by itself", 1},
  };
  for (const auto& c : cases) {
    StatusBoard board;
    board.SetLoggedIn("Gate", c.loggedIn, "");
    if (*c.day) {
      board.BeginPass("Gate", c.day);
      board.EndPass("Gate", "THREAD_NORMAL_EXIT", false);
    }
    // Stored after the pass, so the code under test is the last error the board was given, also
    // for a server that is logged in.
    if (*c.lastError) board.SetLoggedIn("Gate", c.loggedIn, c.lastError);
    board.SetNextReconnect(now + 42);
    const std::string json = StatusJson(board.Snapshot(), now);
    EXPECT_NE(json.find(std::string("\"state_text\": \"") + c.stateText + "\""), std::string::npos)
        << json;
    EXPECT_NE(json.find(std::string("\"last_error_text\": \"") + c.errorText + "\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"days_behind\": " + std::to_string(c.behind) + ","), std::string::npos)
        << json;
    // Only a server that is not logged in waits for the next attempt.
    EXPECT_NE(json.find("\"next_attempt\": " + std::to_string(c.loggedIn ? 0 : now + 42) + "}"),
              std::string::npos)
        << json;
  }
}

TEST(StatusFormatTest, JsonEscapesRecorderTextAndPrometheusLabelsEachServer) {
  ServerStatus s;
  s.server = "Gate \"A\"\\\n\xe9";
  s.loggedIn = true;
  s.backingUp = true;
  s.channel = 3;
  s.piece = "x.mp4";
  s.pieceBytes = 12345;
  s.percent = 50;
  s.bytesPerSecond = 1500.4;
  const std::string json = StatusJson({s}, 1700000000);
  EXPECT_NE(json.find(R"("server": "Gate \"A\"\\\u000a\u00e9")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("logged_in": true, "state": "backing up")"), std::string::npos) << json;
  // The rate of 1500.4 is written as a whole number.
  EXPECT_NE(json.find(R"("piece_bytes": 12345, "percent": 50, "bytes_per_second": 1500)"),
            std::string::npos)
      << json;
  EXPECT_EQ(StatusJson({}, 5), "{\n  \"updated\": 5,\n  \"servers\": []\n}\n");

  const std::string prom = StatusPrometheus({s}, 1700000000);
  EXPECT_NE(prom.find("# TYPE recolta_piece_bytes gauge\n"
                      "recolta_piece_bytes{server=\"Gate \\\"A\\\"\\\\\\n?\"} 12345\n"),
            std::string::npos)
      << prom;
  EXPECT_NE(prom.find("# TYPE recolta_downloaded_bytes_total counter\n"), std::string::npos);
  EXPECT_NE(prom.find("recolta_status_updated_seconds 1700000000\n"), std::string::npos);
}

// Gives each test a folder of its own. The process id and test name keep parallel runs apart, and
// SetUp first clears what an earlier run with the same id may have left.
class StatusWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("status_writer_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(StatusWriterTest, ReplacesTheFilesAtMostOnceASecond) {
  StatusBoard board;
  StatusWriter writer;
  writer.Configure((dir_ / "status.json").string(), (dir_ / "recolta.prom").string());
  board.SetLoggedIn("Gate", true, "");
  // A new writer has no last write to wait for, so the first call writes at once.
  ASSERT_TRUE(writer.WriteDue(board));
  EXPECT_NE(ReadAll(dir_ / "status.json").find("\"Gate\""), std::string::npos);
  EXPECT_NE(ReadAll(dir_ / "recolta.prom").find("recolta_logged_in{server=\"Gate\"} 1"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "status.json.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "status.json").c_str(), &st), 0);
  // The mask drops the file type bits. What remains is read and write for the owner, read for the
  // group and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  board.SetLoggedIn("Yard", true, "");
  // True here means that nothing failed, not that a file was written; the old content below proves
  // the call was held back.
  ASSERT_TRUE(writer.WriteDue(board));  // within the second: not yet
  EXPECT_EQ(ReadAll(dir_ / "status.json").find("\"Yard\""), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  ASSERT_TRUE(writer.WriteDue(board));
  EXPECT_NE(ReadAll(dir_ / "status.json").find("\"Yard\""), std::string::npos);
}

TEST_F(StatusWriterTest, AFolderThatCannotBeWrittenIsReportedAndLeavesNoTemporaryFile) {
  StatusBoard board;
  StatusWriter writer;
  // The folder is never created, so the temporary file has nowhere to go.
  writer.Configure((dir_ / "missing" / "status.json").string(), "");
  EXPECT_FALSE(writer.WriteDue(board));
  // A folder where the file should be: the rename fails, the temporary goes.
  std::filesystem::create_directories(dir_ / "taken" / "inner");
  // A fresh writer, so that the one-second limit cannot hold this attempt back.
  StatusWriter blocked;
  blocked.Configure((dir_ / "taken").string(), "");
  EXPECT_FALSE(blocked.WriteDue(board));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  // The full listing shows that no temporary file stayed and that the writer did not create the
  // missing folder.
  EXPECT_EQ(names, std::vector<std::string>{"taken"});
}

}  // namespace
}  // namespace engine
