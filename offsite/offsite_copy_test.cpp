// The process's offsite copy as the engine drives it: started from the
// stored configuration, pieces queued, and the disk release told which
// days still wait for their copy.
#include "offsite/offsite_copy.h"

#include <gtest/gtest.h>

#include "offsite/object_key.h"
#include "offsite/upload_queue.h"
#include "platform/data_protection.h"
#include "platform/local_time.h"
#include "platform/sync.h"
#include "platform/testing/local_time.h"
#include "platform/testing/test_folder.h"
#include "platform/testing/wait_for.h"
#include "storage/storage_manager.h"
#include "storage/testing/test_drives.h"

namespace offsite {
namespace {

// Gives each test its own key file, database and drive D, so nothing of the machine's own setup is
// touched.
class OffsiteCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetKeyFileForTests(folder_.Sub("key"));
    database_ = folder_.Sub("AutoBackup.db");
    drives_.Add('D');
  }
  void TearDown() override {
    // The worker goes before the key file is reset and before the folder with its database is
    // destroyed.
    StopOffsiteCopy();
    platform::SetKeyFileForTests("");
  }
  // Writes the file on the test drive and returns the Windows-form path of that same file, the
  // form QueuePiece takes.
  std::string Piece(const std::string& day) {
    drives_.WriteFile('D', "_VIDEO_BACKUP_/" + day + "/Shop/CH01/a.mp4", 100);
    return "D:\\_VIDEO_BACKUP_\\" + day + "\\Shop\\CH01\\a.mp4";
  }

  // On, to a store where nothing answers: pieces stay queued.
  static OffsiteConfig DeadStore() {
    // Passes every test of ConfigProblem, so the copy counts as on and fails only when it tries to
    // connect.
    OffsiteConfig config;
    config.enabled = true;
    config.endpoint = "http://127.0.0.1:1";
    config.bucket = "recordings";
    config.accessKeyId = "a";
    config.secretKey = "s";
    config.hostPrefix = "host-a";
    return config;
  }

  platform::testing::TestFolder folder_;
  storage::testing::TestDrives drives_;
  std::string database_;
};

TEST_F(OffsiteCopyTest, OffByDefaultAndUnusableConfigurationsStayOff) {
  // Before the first start the returned function is empty, which tests as false.
  EXPECT_FALSE(CopiedDayCheck());
  // An empty database means off, and off is not a problem, so the start succeeds.
  EXPECT_TRUE(StartOffsiteCopy(database_));
  QueuePiece(Piece("20121231"));
  EXPECT_EQ(UploadQueue(database_).Status().pending, 0);
  // Off, the release has no day to prefer.
  UploadQueue(database_).Add("D:\\_VIDEO_BACKUP_\\20121230\\Shop\\CH01\\b.mp4", "k", "20121230", 1);
  ASSERT_TRUE(CopiedDayCheck());
  // This day has a piece waiting in the queue, yet it counts as copied because the worker is off.
  EXPECT_TRUE(CopiedDayCheck()("20121230"));

  OffsiteConfig config;
  config.enabled = true;
  config.endpoint = "http://127.0.0.1:1";
  config.bucket = "x";  // too short
  config.accessKeyId = "a";
  config.secretKey = "s";
  config.hostPrefix = "h";
  // Saving does not judge the values, so the short bucket name is stored and it is the start that
  // refuses it.
  ASSERT_TRUE(SaveOffsiteConfig(database_, config));
  EXPECT_FALSE(StartOffsiteCopy(database_));
  QueuePiece(Piece("20130101"));
  EXPECT_TRUE(UploadQueue(database_).PiecesOfDay("20130101").empty());
  EXPECT_TRUE(CopiedDayCheck()("20121230"));
}

TEST_F(OffsiteCopyTest, SwitchedOnAndOffWhileRunning) {
  UploadTiming timing;
  // Far longer than the waits in this test, so a failed upload is not tried again meanwhile.
  timing.firstRetrySeconds = 600;
  timing.configCheckSeconds = 1;
  ASSERT_TRUE(StartOffsiteCopy(database_, timing));
  const std::string first = Piece("20121231");
  QueuePiece(first);
  UploadQueue queue(database_);
  EXPECT_TRUE(queue.PiecesOfDay("20121231").empty());

  OffsiteConfig config = DeadStore();
  ASSERT_TRUE(SaveOffsiteConfig(database_, config));
  // A piece offered while the copy is off is dropped, so a single call made before the worker sees
  // the new settings would be lost. It is offered again until it stays; the size check at the end
  // shows that the repeats left one entry.
  ASSERT_TRUE(platform::testing::WaitFor(
      [&] {
        QueuePiece(first);
        return !queue.PiecesOfDay("20121231").empty();
      },
      10000));
  EXPECT_FALSE(CopiedDayCheck()("20121231"));

  config.enabled = false;
  ASSERT_TRUE(SaveOffsiteConfig(database_, config));
  // Nothing can have been copied to this store, so the answer turns true only when the worker has
  // switched itself off.
  ASSERT_TRUE(platform::testing::WaitFor([&] { return CopiedDayCheck()("20121231"); }, 10000));
  QueuePiece(Piece("20130101"));
  EXPECT_TRUE(queue.PiecesOfDay("20130101").empty());
  // Switched off is not given up: the waiting piece stays for the next time.
  ASSERT_EQ(queue.PiecesOfDay("20121231").size(), 1u);
  EXPECT_EQ(queue.PiecesOfDay("20121231")[0].state, PieceState::kPending);
}

TEST_F(OffsiteCopyTest, AFailingCopyIsToldToTheHook) {
  // The hook may run on the worker's thread, so the list is read and written under this mutex.
  platform::Mutex mutex;
  std::vector<std::string> told;
  SetOffsiteFailureHook([&](bool failing, const std::string& line) {
    platform::LockGuard lock(mutex);
    told.push_back((failing ? "failing: " : "works: ") + line);
  });
  ASSERT_TRUE(SaveOffsiteConfig(database_, DeadStore()));
  UploadTiming timing;
  timing.firstRetrySeconds = 600;
  ASSERT_TRUE(StartOffsiteCopy(database_, timing));
  QueuePiece(Piece("20121231"));
  EXPECT_TRUE(platform::testing::WaitFor(
      [&] {
        platform::LockGuard lock(mutex);
        return !told.empty();
      },
      10000));
  // The hook refers to this test's locals. The worker is stopped first and the hook then cleared,
  // so no late call can reach them after the test returns.
  StopOffsiteCopy();
  SetOffsiteFailureHook({});
  platform::LockGuard lock(mutex);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0].rfind("failing: Offsite Copy Failed, Will Retry: ", 0), 0u) << told[0];
}

TEST_F(OffsiteCopyTest, ReleaseGoesForCopiedDaysFirstAndSaysWhenItCannot) {
  OffsiteConfig config = DeadStore();
  ASSERT_TRUE(SaveOffsiteConfig(database_, config));
  UploadTiming timing;
  timing.firstRetrySeconds = 600;
  ASSERT_TRUE(StartOffsiteCopy(database_, timing));

  const std::string waiting = Piece("20121231");
  const std::string copied = Piece("20130101");
  QueuePiece(waiting);
  QueuePiece(copied);
  UploadQueue queue(database_);
  // Stands in for a finished upload: the newer day is marked copied by hand, as the store cannot
  // answer. The older day keeps its waiting piece.
  for (const QueuedPiece& piece : queue.PiecesOfDay("20130101")) queue.MarkCopied(piece.id, "x");
  ASSERT_EQ(queue.PiecesOfDay("20121231").size(), 1u);

  std::vector<std::string> log;
  storage::StorageEnvironment environment = storage::StorageEnvironment::System();
  // A fixed time a month later, so both days lie in the past whatever the real clock says.
  environment.now = [] { return platform::testing::LocalTime(2013, 2, 1, 12); };
  storage::StorageManager storage([&](const std::string& line) { log.push_back(line); }, {},
                                  environment);
  storage.DetectFixedDrives();
  // Drive indexes count from C, so D is 1.
  storage.SetDriveEnabled('D' - 'C', true);
  // Taken after the start; earlier it would be an empty function.
  storage.SetDayCopiedCheck(CopiedDayCheck());
  std::string root;
  // The older day would go first by age, but it still waits for its copy, so the newer, copied day
  // is released.
  ASSERT_EQ(storage.ReleaseOldestDay(root), 1);
  EXPECT_EQ(
      log, (std::vector<std::string>{"Release Disk (D:\\_VIDEO_BACKUP_\\20130101) Successfully."}));
  log.clear();
  // Now no copied day is left. The waiting day is released all the same, with a line saying so
  // before the usual one.
  ASSERT_EQ(storage.ReleaseOldestDay(root), 1);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Release Disk (D:\\_VIDEO_BACKUP_\\20121231) Before Its Offsite Copy Was "
                     "Complete.",
                     "Release Disk (D:\\_VIDEO_BACKUP_\\20121231) Successfully."}));
  // The piece never copied is still counted, never reported copied.
  StopOffsiteCopy();
  // Releasing the day took its folder, not its queue entry.
  const std::vector<QueuedPiece> left = queue.PiecesOfDay("20121231");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].state, PieceState::kCopied);
}

}  // namespace
}  // namespace offsite
