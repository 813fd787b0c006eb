// One piece's download against a scripted device-function table: no
// recorder, a real drive folder of the drive map.
#include "engine/piece_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_environment.h"
#include "engine/worker_flags.h"
#include "storage/storage_manager.h"
#include "storage/testing/test_drives.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// One status poll of the playback: the bytes delivered before it answers,
// and the percentage it answers with. The last poll repeats.
struct Poll {
  std::size_t bytes;
  int percent;
};

struct Script {
  long handle = 7;  // what the playback start returns
  std::vector<Poll> polls;
  // Index of the poll during which the run flag is cleared; -1 matches no poll.
  int clearRunFlagAtPoll = -1;
};

// What the device functions were asked; the functions are plain C
// functions, so they reach the running case through one pointer.
struct FakeDevice {
  Script script;
  PieceDownload* download = nullptr;
  WorkerFlags* flags = nullptr;
  int polls = 0;
  int stops = 0;
  // Stays empty when no playback was asked for, which the skip test relies on.
  std::vector<int> start;  // device, channel, file, offsets, slot of the playback start
};
// Set by the fixture's constructor and cleared by its destructor, so it points to the device of
// the one running test.
FakeDevice* fake = nullptr;

long PlayBack(long deviceId, int channel, int fileIndex, int startOffset, int endOffset, int,
              unsigned short slot) {
  fake->start = {static_cast<int>(deviceId), channel, fileIndex, startOffset, endOffset, slot};
  return fake->script.handle;
}

// Plays one step of the script per call and delivers the blocks itself, on the caller's thread.
// WriteData takes fileLock_, so PieceDownload must not hold that lock while it polls.
int Status(long, int, int* percent, int) {
  const std::vector<Poll>& polls = fake->script.polls;
  // Past the end of the script the index is held at the last poll, so a script must have at least
  // one.
  const Poll& poll =
      polls[std::min<std::size_t>(static_cast<std::size_t>(fake->polls), polls.size() - 1)];
  // Poll 0 is the one made before the wait loop. Clearing the flag at poll 1 lets that round
  // finish, and the next round sees the flag at its top.
  if (fake->polls == fake->script.clearRunFlagAtPoll) fake->flags->SetRunFlag(false);
  ++fake->polls;
  if (poll.bytes > 0) {
    const std::string block(poll.bytes, 'v');
    fake->download->WriteData(block.data(), block.size());
  }
  *percent = poll.percent;
  return 1;
}

int Control(long, int command) {
  if (command == LINKWELL_PLAYBACK_STOP) ++fake->stops;
  return 1;
}

struct Case {
  const char* name;
  Script script;
  std::uint64_t freeBytes;
  std::uint64_t maxBytesPerSecond;
  PieceDownload::Outcome outcome;
  std::size_t landedBytes;  // 0: no backup file
  // Null where the case checks no log line.
  const char* logText;      // the line that tells the outcome
};

// GoogleTest finds this by its name and prints the case's name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

constexpr std::uint64_t kPlenty = std::uint64_t{1} << 40;
// 2^30 bytes per second for a piece of 60 seconds, far above the 2000 bytes a script sends, so the
// byte limit stays out of the way.
constexpr std::uint64_t kAnyRate = std::uint64_t{1} << 30;

// Each row ends the wait in a different way. In "data stops coming" the block of 1000 refills the
// countdown to 3, that round lowers it to 2, and two silent polls take it to 0. In "more data than
// the piece can hold" the limit is 60 bytes: the first 50 fit, the next 50 do not.
const Case kCases[] = {
    {"complete",
     {7, {{0, 0}, {1000, 50}, {1000, 100}}},
     kPlenty,
     kAnyRate,
     PieceDownload::Outcome::kLanded,
     2000,
     "[D:] 20261201080000-20261201080059-all.mp4 Download "
     "Success !"},
    {"playback fails part way",
     {7, {{0, 0}, {1000, 40}, {0, -1}}},
     kPlenty,
     kAnyRate,
     PieceDownload::Outcome::kFailed,
     0,
     "[D:] 20261201080000-20261201080059-all.mp4 Download "
     "Fail !"},
    {"data stops coming",
     {7, {{0, 0}, {1000, 30}, {0, 30}}},
     kPlenty,
     kAnyRate,
     PieceDownload::Outcome::kTimeout,
     0,
     "File Download Timeout,Restart Current Backup Plan."},
    {"playback refused",
     {-1, {{0, 0}}},
     kPlenty,
     kAnyRate,
     PieceDownload::Outcome::kRefused,
     0,
     "File Download Error,Restart Current Backup Plan."},
    {"run flag cleared",
     {7, {{0, 0}, {1000, 30}}, 1},
     kPlenty,
     kAnyRate,
     PieceDownload::Outcome::kStopped,
     0,
     nullptr},
    // 60 seconds of one byte each at most.
    {"more data than the piece can hold",
     {7, {{0, 0}, {50, 20}, {50, 40}}},
     kPlenty,
     1,
     PieceDownload::Outcome::kFailed,
     0,
     "[D:] 20261201080000-20261201080059-all.mp4 More Data "
     "Than Its Length Can Hold, Download Stopped !"},
    {"drive runs low",
     {7, {{0, 0}, {1000, 30}}},
     0,
     kAnyRate,
     PieceDownload::Outcome::kDiskLow,
     0,
     "[D:] 20261201080000-20261201080059-all.mp4 Disk Space Below The Limit, Download "
     "Stopped !"},
};

// Wires a PieceDownload to the fake device functions, with real files below a test drive D and a
// free-space figure the test chooses.
class PieceDownloadTest : public ::testing::TestWithParam<Case> {
 protected:
  PieceDownloadTest()
      : environment_{[] { return platform::CalendarTime{0}; },
                     EngineLog([this](const LogEntry& entry) { logs_.push_back(entry); }), &board_},
        storage_({}, {}, StorageEnvironmentWithFreeSpace()),
        flags_({}) {
    drives_.Add('D');
    // Run expects the piece's directory to exist, and these tests do not call PrepareFolder.
    fs::create_directories(drives_.Folder('D') / "_VIDEO_BACKUP_" / "20261201" / "Gate" / "CAM 1");
    functions_.Linkwell_PlayBackByFileIndex = &PlayBack;
    functions_.Linkwell_GetPlaybackStatus = &Status;
    functions_.Linkwell_PlayBackControl = &Control;
    context_.environment = &environment_;
    context_.device = &functions_;
    context_.storage = &storage_;
    context_.server = "Gate";
    context_.deviceId = 5;
    context_.slot = 3;
    // Pauses of one millisecond keep the cases short, and three silent polls are enough for a
    // time-out.
    timing_.pollMs = 1;
    timing_.pauseMs = 1;
    timing_.pollsWithoutData = 3;
    fake = &device_;
  }
  ~PieceDownloadTest() override { fake = nullptr; }

  storage::StorageEnvironment StorageEnvironmentWithFreeSpace() {
    storage::StorageEnvironment environment = storage::StorageEnvironment::System();
    // Reads freeBytes_ at the time of the call, so a test can set it after the storage manager was
    // built.
    environment.freeSpace = [this](std::string_view, std::uint64_t& bytes) {
      bytes = freeBytes_;
      return 0;
    };
    return environment;
  }

  // 08:00:00-08:00:59 of 1 December 2026, 30 s into a record file of channel
  // 0 at index 2.
  static Piece TestPiece() {
    // The third field of SYSTEMTIME is the day of the week, 2 for Tuesday; the day of the month
    // comes after it.
    const SYSTEMTIME fileStart{2026, 12, 2, 1, 7, 59, 30, 0};
    Segment segment{{2026, 12, 2, 1, 8, 0, 0, 0}, {2026, 12, 2, 1, 8, 0, 59, 0}, RECORD_ALL};
    const SYSTEMTIME dayStart{2026, 12, 2, 1, 0, 0, 0, 0};
    Piece piece = DescribePiece(0, "CAM 1", 2, fileStart, segment, dayStart);
    PlacePiece(&piece, "D:\\_VIDEO_BACKUP_\\20261201\\Gate\\CAM 1\\");
    return piece;
  }

  fs::path Folder() const {
    return drives_.Folder('D') / "_VIDEO_BACKUP_" / "20261201" / "Gate" / "CAM 1";
  }

  // Matches the whole text, and only entries logged as events of the server "Gate".
  bool Logged(const std::string& text) const {
    return std::any_of(logs_.begin(), logs_.end(), [&](const LogEntry& entry) {
      return entry.serverEvent && entry.server == "Gate" && entry.text == text;
    });
  }

  storage::testing::TestDrives drives_;
  // Members are built in the order of declaration: logs_ and board_ come before environment_,
  // which refers to both, and freeBytes_ before storage_.
  std::vector<LogEntry> logs_;
  StatusBoard board_;
  EngineEnvironment environment_;
  std::uint64_t freeBytes_ = kPlenty;
  storage::StorageManager storage_;
  LinkwellFunctions functions_;
  WorkerContext context_;
  WorkerTiming timing_;
  WorkerFlags flags_;
  PlaybackRouter router_;
  platform::Mutex dayFilesLock_;
  FakeDevice device_;
};

TEST_P(PieceDownloadTest, EndsAsThePlaybackDoesAndLeavesOnlyACompletePiece) {
  const Case& c = GetParam();
  device_.script = c.script;
  freeBytes_ = c.freeBytes;
  // Must be set before the download is built, because PieceDownload keeps a copy of the timing.
  timing_.maxBytesPerSecond = c.maxBytesPerSecond;
  flags_.SetRunFlag(true);
  PieceDownload download(context_, timing_, flags_, router_, dayFilesLock_);
  device_.download = &download;
  device_.flags = &flags_;
  const Piece piece = TestPiece();
  ASSERT_EQ(piece.fileName, "20261201080000-20261201080059-1.mp4");

  EXPECT_EQ(download.Run(piece), c.outcome);

  // Device 5, channel 0, file index 2, seconds 30 to 89 and slot 3. The refused case is held to
  // this as well, since the fake records the request before it answers.
  const std::vector<int> start = {5, 0, 2, 30, 89, 3};
  EXPECT_EQ(device_.start, start);
  const fs::path landed = Folder() / piece.fileName;
  if (c.landedBytes > 0) {
    ASSERT_TRUE(fs::exists(landed));
    EXPECT_EQ(fs::file_size(landed), c.landedBytes);
  } else {
    EXPECT_FALSE(fs::exists(landed));
  }
  // The work file must be gone in every case: renamed when the piece landed, removed otherwise.
  EXPECT_FALSE(fs::exists(Folder() / storage::PartialFileName(piece.fileName)));
  if (c.script.handle >= 0) {
    // A playback that reached 100 percent is stopped too, by JudgePiece.
    EXPECT_GT(device_.stops, 0) << "the playback was left running";
  }
  if (c.logText) {
    EXPECT_TRUE(Logged(c.logText)) << c.logText;
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, PieceDownloadTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "drive runs low" becomes drive_runs_low. The cast is needed because
                             // isalnum is undefined for negative values.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Shares the parameterised fixture but has no parameter, so GetParam() must not be called in it.
TEST_F(PieceDownloadTest, APieceThatEndsBeforeItStartsIsSkippedUntouched) {
  flags_.SetRunFlag(true);
  PieceDownload download(context_, timing_, flags_, router_, dayFilesLock_);
  Piece piece = TestPiece();
  // Makes the offsets 89 and 30. The names were built earlier from the times, so the log line
  // still shows the usual name.
  std::swap(piece.startOffset, piece.endOffset);
  EXPECT_EQ(download.Run(piece), PieceDownload::Outcome::kSkipped);
  EXPECT_TRUE(device_.start.empty());
  EXPECT_TRUE(fs::is_empty(Folder()));
  EXPECT_TRUE(
      Logged("File(20261201080000-20261201080059-all.mp4) End time more than start time !"));
}

}  // namespace
}  // namespace engine
