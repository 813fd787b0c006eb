// The queue, the keys and the stored configuration, on a real database file.
#include <gtest/gtest.h>

#include "offsite/object_key.h"
#include "offsite/offsite_config.h"
#include "offsite/upload_queue.h"
#include "offsite/upload_worker.h"
#include "persistence/config_store.h"
#include "platform/data_protection.h"
#include "platform/testing/test_folder.h"

namespace offsite {
namespace {

// No bound on the next tries.
constexpr long long kNoLimit = 1LL << 40;

// A piece's key is its path below the drive with the separators turned to slashes, behind the host
// prefix, so "D:\\" never reaches the store. The refused rows each break the expected depth or
// form: no file name, a day of seven digits, an empty folder name, another root folder.
TEST(ObjectKey, FollowsTheLocalTreeBelowTheHostPrefix) {
  struct Case {
    std::string path;
    bool ok;
    std::string key;
    std::string day;
  };
  for (const Case& c : std::vector<Case>{
           {"D:\\_VIDEO_BACKUP_\\20261218\\Lobby 1\\CH01\\080000-085959-0.mp4", true,
            "host-a/_VIDEO_BACKUP_/20261218/Lobby 1/CH01/080000-085959-0.mp4", "20261218"},
           {"E:\\_VIDEO_BACKUP_\\20261218\\Lobby\\CH01", false, "", ""},
           {"D:\\_VIDEO_BACKUP_\\2026121\\s\\c\\f.mp4", false, "", ""},
           {"D:\\_VIDEO_BACKUP_\\20261218\\\\c\\f.mp4", false, "", ""},
           {"D:\\other\\20261218\\s\\c\\f.mp4", false, "", ""},
       }) {
    PieceKey key;
    EXPECT_EQ(KeyForPiece("host-a", c.path, &key), c.ok) << c.path;
    // For a refused path nothing is asked of key, so KeyForPiece may leave it in whatever state it
    // likes.
    if (!c.ok) continue;
    EXPECT_EQ(key.key, c.key);
    EXPECT_EQ(key.day, c.day);
  }
}

// Each test works on a database path in its own folder. The queue and the configuration are opened
// by that path, so a test can open the file twice to see what really reached it.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before anything is saved, so that secrets are protected with a key in the test's folder.
    platform::SetKeyFileForTests(folder_.Sub("key"));
    database_ = folder_.Sub("AutoBackup.db");
  }
  void TearDown() override { platform::SetKeyFileForTests(""); }

  platform::testing::TestFolder folder_;
  std::string database_;
};

// Two queues stay open on one file: what one writes, the other has to see at once, in both
// directions.
TEST_F(QueueTest, PiecesStayUntilCopiedAcrossConnections) {
  UploadQueue queue(database_);
  ASSERT_TRUE(queue.Add("D:\\a", "k/a", "20261218", 100));
  ASSERT_TRUE(queue.Add("D:\\b", "k/b", "20261218", 50));
  ASSERT_TRUE(queue.Add("D:\\c", "k/c", "20261219", 7));

  UploadQueue reopened(database_);
  QueueStatus status = reopened.Status();
  EXPECT_EQ(status.pending, 3);
  // 100 + 50 + 7.
  EXPECT_EQ(status.bytesPending, 157u);

  std::optional<QueuedPiece> first = reopened.NextDue(1000, kNoLimit);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, "D:\\a");
  // A failed piece waits its turn; the others go first.
  ASSERT_TRUE(reopened.MarkRetry(first->id, 1, 1010, "503 SlowDown"));
  // The first piece now waits for 1010, so at 1000 the second one is next.
  EXPECT_EQ(reopened.NextDue(1000, kNoLimit)->path, "D:\\b");
  EXPECT_EQ(*reopened.SecondsToNextDue(1000, kNoLimit), 0);

  // The order of these two lines decides which piece gets which end: NextDue gives the second
  // piece, and only once that is copied does it give the third.
  ASSERT_TRUE(reopened.MarkCopied(reopened.NextDue(1000, kNoLimit)->id, "abc"));
  ASSERT_TRUE(reopened.MarkLocalGone(reopened.NextDue(1000, kNoLimit)->id, "gone"));
  EXPECT_FALSE(reopened.NextDue(1000, kNoLimit));
  // Only the failed piece is left: 1010 - 1000.
  EXPECT_EQ(*reopened.SecondsToNextDue(1000, kNoLimit), 10);
  // A piece is due at the very second of its next try, not one later.
  EXPECT_EQ(reopened.NextDue(1010, kNoLimit)->lastError, "503 SlowDown");

  status = queue.Status();
  EXPECT_EQ(status.pending, 1);
  EXPECT_EQ(status.bytesPending, 100u);
  EXPECT_EQ(status.copied, 1);
  EXPECT_EQ(status.localGone, 1);
  // The first day still has its failed piece pending. The next day's one piece is gone locally,
  // which counts as done, and a day without pieces has nothing left to copy.
  EXPECT_FALSE(queue.DayCopied("20261218"));
  EXPECT_TRUE(queue.DayCopied("20261219"));
  EXPECT_TRUE(queue.DayCopied("20261220"));

  // The same path landing again (downloaded anew) is pending again, and a
  // copy of the earlier file that ends now does not count for it.
  const std::optional<QueuedPiece> underWay = queue.NextDue(1010, kNoLimit);
  ASSERT_TRUE(underWay);
  // The id is taken before the path is added again, as by a worker in the middle of a copy.
  ASSERT_TRUE(queue.SetUploadId(underWay->id, "upload-1"));
  ASSERT_TRUE(queue.Add("D:\\a", "k/a", "20261218", 120));
  // The late end is accepted without an error, yet must leave the row pending.
  ASSERT_TRUE(queue.MarkCopied(underWay->id, "old"));
  ASSERT_TRUE(queue.Add("D:\\b", "k/b", "20261218", 60));
  EXPECT_EQ(queue.Status().pending, 2);
  const std::vector<QueuedPiece> day = queue.PiecesOfDay("20261218");
  ASSERT_EQ(day.size(), 2u);
  for (const QueuedPiece& piece : day) {
    EXPECT_EQ(piece.state, PieceState::kPending) << piece.path;
    // Neither the late "old" nor the "abc" of the copy before may pass for the new file's hash.
    EXPECT_EQ(piece.sha256, "") << piece.path;
  }
  // The upload begun stays known, to be given up.
  EXPECT_EQ(day[0].uploadId, "upload-1");
  EXPECT_EQ(day[0].size, 120u);

  // Both pieces are still pending here, so forgetting a day does not wait for its copies.
  ASSERT_TRUE(queue.ForgetDay("20261218"));
  EXPECT_TRUE(queue.PiecesOfDay("20261218").empty());
}

TEST_F(QueueTest, ANextTryBeyondTheLongestDelayIsDue) {
  // Written while the clock was twenty minutes ahead; the longest delay is
  // ten minutes, so such a try is due now.
  UploadQueue queue(database_);
  ASSERT_TRUE(queue.Add("D:\\fast", "k/fast", "20261218", 1));
  ASSERT_TRUE(queue.Add("D:\\later", "k/later", "20261218", 1));
  const long long now = 100000;
  const long long latest = now + 600;
  const std::vector<QueuedPiece> rows = queue.PiecesOfDay("20261218");
  // The next try at 101522 lies beyond latest (100600) and so counts as due; the other, at 100300,
  // lies within it and is waited for.
  ASSERT_TRUE(queue.MarkRetry(rows[0].id, 3, now + 1522, "403"));
  ASSERT_TRUE(queue.MarkRetry(rows[1].id, 1, now + 300, "503"));
  const std::optional<QueuedPiece> due = queue.NextDue(now, latest);
  ASSERT_TRUE(due);
  EXPECT_EQ(due->path, "D:\\fast");
  EXPECT_EQ(queue.SecondsToNextDue(now, latest), 0);
  ASSERT_TRUE(queue.MarkCopied(due->id, "abc"));
  EXPECT_FALSE(queue.NextDue(now, latest));
  EXPECT_EQ(queue.SecondsToNextDue(now, latest), 300);
}

TEST_F(QueueTest, RetryDelayDoublesUpToItsBound) {
  UploadTiming timing;
  timing.firstRetrySeconds = 2;
  timing.maxRetrySeconds = 30;
  // The delay is firstRetrySeconds doubled for each try after the first: 2, 4, 8, 16. The fifth
  // would be 32 and is held at 30, and 500 tries must not overflow on the way to the same bound.
  EXPECT_EQ(RetryDelaySeconds(1, timing), 2);
  EXPECT_EQ(RetryDelaySeconds(2, timing), 4);
  EXPECT_EQ(RetryDelaySeconds(4, timing), 16);
  EXPECT_EQ(RetryDelaySeconds(5, timing), 30);
  EXPECT_EQ(RetryDelaySeconds(500, timing), 30);
}

TEST_F(QueueTest, ConfigurationKeepsTheSecretProtected) {
  OffsiteConfig config;
  std::string none;
  // With nothing stored yet, loading succeeds and gives the defaults, with the copy off.
  EXPECT_TRUE(LoadOffsiteConfig(database_, &config, &none));
  EXPECT_FALSE(config.enabled);
  EXPECT_EQ(config.hostPrefix, DefaultHostPrefix());

  config.enabled = true;
  config.endpoint = "http://127.0.0.1:7480";
  config.bucket = "recordings";
  config.accessKeyId = "AKID";
  config.secretKey = "very-secret-words";
  config.hostPrefix = "site-7";
  config.retentionDays = 30;
  ASSERT_TRUE(SaveOffsiteConfig(database_, config));

  std::string stored;
  persistence::LoadParam(database_, "OffsiteSecretKey", &stored);
  // Without this check, the searches below would also pass on a secret that was not stored at all.
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("very-secret"), std::string::npos);
  EXPECT_EQ(stored.find("7665727920"), std::string::npos);  // nor in hex

  OffsiteConfig loaded;
  std::string problem;
  ASSERT_TRUE(LoadOffsiteConfig(database_, &loaded, &problem));
  EXPECT_TRUE(loaded.enabled);
  EXPECT_EQ(loaded.secretKey, "very-secret-words");
  EXPECT_EQ(loaded.hostPrefix, "site-7");
  EXPECT_EQ(loaded.retentionDays, 30);
  EXPECT_EQ(ConfigProblem(loaded), "");

  // Another user's key cannot read it back: the copy stays off.
  platform::SetKeyFileForTests(folder_.Sub("other-key"));
  EXPECT_FALSE(LoadOffsiteConfig(database_, &loaded, &problem));
  // loaded still had enabled set from the load before, so the failing load itself has to switch it
  // off.
  EXPECT_FALSE(loaded.enabled);
  EXPECT_NE(problem.find("secret"), std::string::npos);
}

TEST_F(QueueTest, UnusableConfigurationsAreNamed) {
  OffsiteConfig good;
  good.endpoint = "https://store";
  good.bucket = "abc";
  good.accessKeyId = "a";
  good.secretKey = "s";
  good.hostPrefix = "h";
  // The starting point must have no problem of its own, or the cases below could pass for the
  // wrong reason.
  ASSERT_EQ(ConfigProblem(good), "");
  struct Case {
    void (*change)(OffsiteConfig*);
    const char* word;
  };
  for (const Case& c : std::vector<Case>{
           {[](OffsiteConfig* c) { c->endpoint = "ftp://x"; }, "endpoint"},
           {[](OffsiteConfig* c) { c->bucket = "ab"; }, "bucket"},
           {[](OffsiteConfig* c) { c->bucket = "Upper"; }, "bucket"},
           {[](OffsiteConfig* c) { c->bucket = "-abc"; }, "bucket"},
           {[](OffsiteConfig* c) { c->hostPrefix = "a/b"; }, "prefix"},
           {[](OffsiteConfig* c) { c->hostPrefix = ""; }, "prefix"},
           {[](OffsiteConfig* c) { c->secretKey = ""; }, "secret"},
           {[](OffsiteConfig* c) { c->retentionDays = -1; }, "retention"},
       }) {
    // A fresh copy for each case, so that the changes do not add up.
    OffsiteConfig config = good;
    c.change(&config);
    EXPECT_NE(ConfigProblem(config).find(c.word), std::string::npos) << c.word;
  }
}

}  // namespace
}  // namespace offsite
