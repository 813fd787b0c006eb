// The upload worker against the test cluster: copies checked, refusals kept
// in the queue, a gateway that goes away mid-upload, a process killed with
// pieces pending, a drive that goes away and comes back, a configuration
// changed while it runs, retention by host prefix, an upload a kill left
// unrecorded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include "offsite/digest.h"
#include "offsite/object_key.h"
#include "offsite/offsite_copy.h"
#include "offsite/testing/ceph_test.h"
#include "offsite/testing/piece_files.h"
#include "offsite/upload_worker.h"
#include "platform/data_protection.h"
#include "platform/paths.h"
#include "platform/testing/test_folder.h"
#include "platform/testing/wait_for.h"
#include "storage/testing/test_drives.h"

namespace offsite {
namespace {

using platform::testing::WaitFor;

// Runs real workers against a bucket made for each test and compares what the store holds with the
// local files, the queue rows and the kept last error. Most tests queue pieces, start a worker and
// poll the database until the expected state appears, then stop the worker before looking closer.
// Workers built one after another on the same database stand for restarts, and one test kills a
// forked process to get a true crash. CopyPiece and ApplyRetention are also called directly, where
// a test needs to choose the hash or the date itself.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OFFSITE_NEED_CEPH();
    platform::SetKeyFileForTests(folder_.Sub("key"));
    database_ = folder_.Sub("AutoBackup.db");
    drives_.Add('D');
    S3Endpoint endpoint;
    ASSERT_TRUE(testing::CephEndpoint(testing::FreshBucketName("worker"), &endpoint));
    config_.enabled = true;
    config_.endpoint = endpoint.url;
    config_.bucket = endpoint.bucket;
    config_.accessKeyId = endpoint.key.accessKeyId;
    config_.secretKey = endpoint.key.secretKey;
    config_.hostPrefix = "host-a";
    client_ = std::make_unique<S3Client>(endpoint);
    ASSERT_TRUE(client_->CreateBucket().Ok());
    timing_.multipartThreshold = 6 << 20;
    timing_.partSize = 5 << 20;
    // Waits of one and two seconds let a failed piece be tried again well within the tests' time
    // limits. Tests that must rule the back-off out raise both to 600.
    timing_.firstRetrySeconds = 1;
    timing_.maxRetrySeconds = 2;
  }
  void TearDown() override {
    // A failed ASSERT leaves a test before its own stop call, so the process-wide copy is ended
    // here, before the folder and drives it works on are destroyed.
    StopOffsiteCopy();
    platform::SetKeyFileForTests("");
  }

  std::string Piece(const std::string& file, std::uint64_t bytes, unsigned seed,
                    const std::string& day = "20261218") {
    return testing::WritePiece(drives_, 'D', day, "Lobby", "CH01", file, bytes, seed);
  }
  static std::string KeyOf(const std::string& prefix, const std::string& path) {
    PieceKey key;
    EXPECT_TRUE(KeyForPiece(prefix, path, &key));
    return key.key;
  }
  std::vector<std::string> StoredKeys(const std::string& prefix) {
    S3Listing listing;
    EXPECT_TRUE(client_->List(prefix, "", &listing).Ok());
    std::vector<std::string> keys;
    for (const S3Object& object : listing.objects) keys.push_back(object.key);
    return keys;
  }

  platform::testing::TestFolder folder_;
  storage::testing::TestDrives drives_;
  std::string database_;
  OffsiteConfig config_;
  UploadTiming timing_;
  std::unique_ptr<S3Client> client_;
};

TEST_F(WorkerTest, CopiesEachPieceOnceWithItsChecksum) {
  const std::string small = Piece("080000-080959-0.mp4", 3000, 1);
  // In parts of 5 MiB this size gives three: 5 MiB, 5 MiB and 1 MiB + 123 bytes.
  const std::string big = Piece("081000-081959-0.mp4", (11 << 20) + 123, 2);
  UploadWorker worker(database_, config_, timing_);
  worker.Start();
  ASSERT_TRUE(worker.Queue(small));
  ASSERT_TRUE(worker.Queue(big));
  // Refused although the copy is on: the path lies outside the backup tree, so no object key can
  // be made from it.
  EXPECT_FALSE(worker.Queue("D:\\elsewhere\\file.mp4"));
  ASSERT_TRUE(WaitFor([&] { return worker.Pieces().Status().copied == 2; }, 60000))
      << LastOffsiteError(database_);
  worker.Stop();

  EXPECT_EQ(testing::StoredCopyDiffers(*client_, KeyOf("host-a", small), small), "");
  EXPECT_EQ(testing::StoredCopyDiffers(*client_, KeyOf("host-a", big), big), "");
  // The entity tag of a multipart object is 32 hex digits, a dash and the number of parts.
  // Skipping the digits leaves "-3", which shows that the piece went in parts and in how many.
  EXPECT_EQ(client_->HeadObject(KeyOf("host-a", big)).Header("etag").substr(32), "-3");
  EXPECT_EQ(StoredKeys("host-a/").size(), 2u);
  for (const QueuedPiece& piece : worker.Pieces().PiecesOfDay("20261218")) {
    EXPECT_EQ(piece.state, PieceState::kCopied);
    EXPECT_EQ(piece.sha256.size(), 64u);
  }
  EXPECT_EQ(LastOffsiteError(database_), "");
}

TEST_F(WorkerTest, RefusedKeysAndAMissingBucketKeepThePieces) {
  const std::string piece = Piece("080000-080959-0.mp4", 2000, 3);
  struct Case {
    const char* name;
    void (*change)(OffsiteConfig*);
    const char* said;
  };
  for (const Case& c : std::vector<Case>{
           {"wrong secret", [](OffsiteConfig* c) { c->secretKey = "wrong"; }, "access key"},
           {"missing bucket", [](OffsiteConfig* c) { c->bucket = "no-such-bucket-here"; },
            "bucket no-such-bucket-here does not exist"},
       }) {
    OffsiteConfig config = config_;
    c.change(&config);
    UploadWorker worker(database_, config, timing_);
    worker.Start();
    // The second case queues the path again while its row from the first is still pending; the
    // check for one row below shows that no second row is added.
    worker.Queue(piece);
    EXPECT_TRUE(WaitFor(
        [&] { return LastOffsiteError(database_).find(c.said) != std::string::npos; }, 20000))
        << c.name << ": " << LastOffsiteError(database_);
    worker.Stop();
    const std::vector<QueuedPiece> rows = worker.Pieces().PiecesOfDay("20261218");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, PieceState::kPending) << c.name;
    EXPECT_GE(rows[0].attempts, 1) << c.name;
  }
  EXPECT_TRUE(StoredKeys("").empty());

  // Once the keys are right, the piece that waited goes.
  UploadWorker fixed(database_, config_, timing_);
  // The attempts above left a back-off on the row; this makes it due at once.
  fixed.Pieces().RetryAllNow();
  fixed.Start();
  ASSERT_TRUE(WaitFor([&] { return fixed.Pieces().Status().copied == 1; }, 30000));
  EXPECT_EQ(LastOffsiteError(database_), "");
  EXPECT_EQ(testing::StoredCopyDiffers(*client_, KeyOf("host-a", piece), piece), "");
}

TEST_F(WorkerTest, GatewayStoppedDuringAMultipartUpload) {
  const std::string piece = Piece("080000-085959-0.mp4", 30 << 20, 4);
  timing_.maxBytesPerSecond = 6 << 20;  // five seconds of upload
  UploadWorker worker(database_, config_, timing_);
  worker.Start();
  worker.Queue(piece);
  // The id is in the row once the store has begun the upload. With about five seconds of sending
  // ahead, the gateway then stops in the middle of the parts.
  ASSERT_TRUE(
      WaitFor([&] { return !worker.Pieces().PiecesOfDay("20261218")[0].uploadId.empty(); }, 20000));
  ASSERT_TRUE(testing::StopGateway());
  const bool restarted = testing::StartGateway();
  ASSERT_TRUE(restarted);
  ASSERT_TRUE(WaitFor([&] { return worker.Pieces().Status().copied == 1; }, 90000))
      << LastOffsiteError(database_);
  worker.Stop();
  // A counted failure shows that the stop did hit the upload, rather than falling before or after
  // it.
  EXPECT_GE(worker.Pieces().PiecesOfDay("20261218")[0].attempts, 1);
  EXPECT_EQ(testing::StoredCopyDiffers(*client_, KeyOf("host-a", piece), piece), "");
  EXPECT_EQ(StoredKeys("").size(), 1u);
  std::vector<S3Upload> unfinished;
  ASSERT_TRUE(client_->ListUploads("", &unfinished).Ok());
  EXPECT_TRUE(unfinished.empty()) << unfinished.size() << " uploads left behind";
}

TEST_F(WorkerTest, StopEndsTheUploadUnderWayAndKeepsThePiece) {
  const std::string piece = Piece("080000-085959-0.mp4", 20 << 20, 5);
  timing_.maxBytesPerSecond = 1 << 20;  // twenty seconds to send it
  UploadWorker worker(database_, config_, timing_);
  worker.Start();
  worker.Queue(piece);
  ASSERT_TRUE(
      WaitFor([&] { return !worker.Pieces().PiecesOfDay("20261218")[0].uploadId.empty(); }, 20000));
  worker.Stop();
  const QueuedPiece row = worker.Pieces().PiecesOfDay("20261218")[0];
  EXPECT_EQ(row.state, PieceState::kPending);
  // Being stopped is not a failure: no attempt is counted and no back-off set, so the next worker
  // can take the piece at once without RetryAllNow.
  EXPECT_EQ(row.attempts, 0);
  // A multipart object comes into being only when its upload is completed, so the parts already
  // sent do not show under the key.
  EXPECT_EQ(client_->HeadObject(KeyOf("host-a", piece)).outcome, S3Outcome::kNotFound);

  // The next worker gives the begun upload up and sends the piece whole.
  timing_.maxBytesPerSecond = 0;
  UploadWorker next(database_, config_, timing_);
  next.Start();
  ASSERT_TRUE(WaitFor([&] { return next.Pieces().Status().copied == 1; }, 30000));
  next.Stop();
  EXPECT_EQ(testing::StoredCopyDiffers(*client_, KeyOf("host-a", piece), piece), "");
  std::vector<S3Upload> unfinished;
  ASSERT_TRUE(client_->ListUploads("", &unfinished).Ok());
  EXPECT_TRUE(unfinished.empty());
}

// The SHA-256 recorded when a piece landed is the one its copy carries: a
// piece sent in parts goes without a reading beforehand, and bytes that do
// not give that hash (changed since) are not copied, whole or in parts.
TEST_F(WorkerTest, APieceGoesOnlyWithTheSha256ListedWhenItLanded) {
  struct Case {
    const char* file;
    std::uint64_t bytes;
    bool asListed;
  };
  // Each size, one below the 6 MiB threshold and one above it, is tried with the right hash and
  // with a wrong one.
  const Case cases[] = {
      {"090000-090959-0.mp4", 3000, true},
      {"091000-091959-0.mp4", 3000, false},
      {"092000-092959-0.mp4", (11 << 20) + 123, true},
      {"093000-093959-0.mp4", (11 << 20) + 123, false},
  };
  UploadQueue queue(database_);
  unsigned seed = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Piece(c.file, c.bytes, ++seed);
    const std::string key = KeyOf("host-a", path);
    ASSERT_TRUE(queue.Add(path, key, "20261218", c.bytes));
    QueuedPiece piece;
    // The rows of earlier cases stay in the queue under the same day, so the row is picked by its
    // path.
    for (const QueuedPiece& queued : queue.PiecesOfDay("20261218"))
      if (queued.path == path) piece = queued;
    std::string actual;
    std::uint64_t size = 0;
    ASSERT_TRUE(Sha256OfFile(platform::MapPath(path), &actual, &size));
    // The wrong value is a well-formed SHA-256 of other bytes, so it can fail only by comparison
    // and not by its form.
    const std::string listed = c.asListed ? actual : Sha256Hex("the bytes as they landed");
    // Called without a worker, so the test picks the listed hash. The outcome is read from the
    // result, since CopyPiece leaves the row's state alone.
    const CopyResult copy = CopyPiece(*client_, queue, piece, timing_, listed);
    if (c.asListed) {
      EXPECT_EQ(copy.kind, CopyResult::Kind::kCopied) << copy.error;
      EXPECT_EQ(copy.sha256, actual);
      EXPECT_EQ(testing::StoredCopyDiffers(*client_, key, path), "");
    } else {
      EXPECT_EQ(copy.kind, CopyResult::Kind::kRetry);
      // The error must speak of the listed hash; otherwise a failed request, which gives kRetry
      // too, would pass for a refusal of changed bytes.
      EXPECT_NE(copy.error.find("listed"), std::string::npos) << copy.error;
      EXPECT_EQ(client_->HeadObject(key).outcome, S3Outcome::kNotFound);
    }
  }
}

TEST_F(WorkerTest, AnUploadItsRowNeverRecordedIsAbortedAndOnlyThatOne) {
  const std::string piece = Piece("080000-080959-0.mp4", 7 << 20, 6);
  const std::string key = KeyOf("host-a", piece);
  // As a kill right after the store began the upload leaves it: one part
  // sent, the id in no row.
  std::string part(timing_.partSize, '\0');
  std::ifstream(platform::MapPath(piece), std::ios::binary).read(part.data(), part.size());
  std::string orphan;
  ASSERT_TRUE(client_->CreateMultipart(key, {}, &orphan).Ok());
  std::string etag;
  ASSERT_TRUE(client_->UploadPart(key, orphan, 1, part, Sha256Hex(part), &etag).Ok());
  // Others' unfinished uploads: another host's same piece, and a key of
  // this host that merely starts with the piece's key.
  std::vector<S3Upload> others = {{KeyOf("host-b", piece), ""}, {key + ".part", ""}};
  for (S3Upload& other : others)
    ASSERT_TRUE(client_->CreateMultipart(other.key, {}, &other.uploadId).Ok()) << other.key;

  UploadWorker worker(database_, config_, timing_);
  worker.Start();
  ASSERT_TRUE(worker.Queue(piece));
  ASSERT_TRUE(WaitFor([&] { return worker.Pieces().Status().copied == 1; }, 30000))
      << LastOffsiteError(database_);
  worker.Stop();

  EXPECT_EQ(testing::StoredCopyDiffers(*client_, key, piece), "");
  EXPECT_EQ(StoredKeys("").size(), 1u);
  std::vector<S3Upload> unfinished;
  ASSERT_TRUE(client_->ListUploads("", &unfinished).Ok());
  // Key and id are compared together, so an upload aborted and begun anew under the same key would
  // be noticed. A set leaves the order of the listing out of it.
  std::set<std::pair<std::string, std::string>> left;
  for (const S3Upload& upload : unfinished) left.insert({upload.key, upload.uploadId});
  EXPECT_EQ(left, (std::set<std::pair<std::string, std::string>>{
                      {others[0].key, others[0].uploadId}, {others[1].key, others[1].uploadId}}));
  for (const S3Upload& other : others) client_->AbortMultipart(other.key, other.uploadId);
}

TEST_F(WorkerTest, KilledWithPiecesPendingFinishesThemAfterRestart) {
  std::vector<std::string> pieces;
  // Gives 080000-080959-0.mp4 to 084000-084959-0.mp4, each 2 MiB and so sent in one request, with
  // seeds 10 to 14.
  for (unsigned i = 0; i < 5; ++i)
    pieces.push_back(Piece("08" + std::to_string(i) + "000-08" + std::to_string(i) + "959-0.mp4",
                           2 << 20, 10 + i));
  {
    UploadQueue queue(database_);
    // Never started, so it writes the rows and sends nothing. The scope closes both objects before
    // the fork, so the child inherits no open handle on the database.
    UploadWorker queuer(database_, config_, timing_);
    for (const std::string& piece : pieces) ASSERT_TRUE(queuer.Queue(piece));
  }
  // fork copies the stdio buffers; emptied first, they hold nothing that the child could print a
  // second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    UploadTiming slow = timing_;
    // At 4 MiB a second the 10 MiB take about two and a half seconds, which leaves the parent time
    // to see one piece copied while others are pending.
    slow.maxBytesPerSecond = 4 << 20;
    UploadWorker worker(database_, config_, slow);
    worker.Start();
    // The worker runs on its own thread, so the child's main thread just sleeps until it is
    // killed. _exit would keep it from running the parent's test clean-up if pause ever returned.
    pause();
    _exit(0);
  }
  UploadQueue queue(database_);
  const bool some = WaitFor([&] { return queue.Status().copied >= 1; }, 30000);
  // Killed before the result of the wait is asserted, so a failed wait does not leave the child
  // running. Only after waitpid is it certain that the pending count below can no longer change.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(some);
  ASSERT_GT(queue.Status().pending, 0) << "the child copied everything before it was killed";

  UploadWorker restarted(database_, config_, timing_);
  restarted.Start();
  ASSERT_TRUE(WaitFor([&] { return queue.Status().copied == 5; }, 60000))
      << LastOffsiteError(database_);
  restarted.Stop();
  for (const std::string& piece : pieces)
    EXPECT_EQ(testing::StoredCopyDiffers(*client_, KeyOf("host-a", piece), piece), "");
  // A piece the kill caught between its upload and its row may be sent again, but under the same
  // key, so there are still five objects.
  EXPECT_EQ(StoredKeys("").size(), 5u);
}

TEST_F(WorkerTest, APieceWaitsForItsDriveAndGoesWhenItIsBack) {
  const std::string waiting = Piece("080000-080959-0.mp4", 3000, 20);
  const std::string deleted = Piece("081000-081959-0.mp4", 3000, 21, "20261219");
  // Only the drive's return, not the back-off, can send the piece in time.
  timing_.firstRetrySeconds = 600;
  timing_.maxRetrySeconds = 600;
  timing_.configCheckSeconds = 1;
  UploadWorker worker(database_, config_, timing_);
  // Queued while the files exist and the worker is not yet running. The drive is moved away before
  // Start, so the first attempt already finds it absent.
  ASSERT_TRUE(worker.Queue(waiting));
  ASSERT_TRUE(worker.Queue(deleted));
  const std::filesystem::path drive = drives_.Folder('D');
  const std::filesystem::path away = drive.string() + ".away";
  std::filesystem::rename(drive, away);
  worker.Start();
  ASSERT_TRUE(
      WaitFor([&] { return AbsentBackupRoots(database_) == "D:\\_VIDEO_BACKUP_\n"; }, 20000));
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<QueuedPiece> rows = worker.Pieces().PiecesOfDay("20261219");
    // Waiting for an absent drive counts as an attempt, so from here on the row is held back by
    // the 600 second delay and the drive's return has to release it.
    return rows.size() == 1 && rows[0].attempts >= 1;
  }));
  // Both pieces stay pending: with the drive away, a missing file says nothing about whether it
  // was deleted.
  EXPECT_EQ(worker.Pieces().Status().pending, 2);
  EXPECT_EQ(worker.Pieces().Status().localGone, 0);

  // Back, with one of its files deleted meanwhile.
  std::filesystem::rename(away, drive);
  std::filesystem::remove(platform::MapPath(deleted));
  ASSERT_TRUE(WaitFor(
      [&] {
        const QueueStatus status = worker.Pieces().Status();
        return status.copied == 1 && status.localGone == 1;
      },
      20000))
      << LastOffsiteError(database_);
  worker.Stop();
  EXPECT_EQ(AbsentBackupRoots(database_), "");
  EXPECT_EQ(worker.Pieces().PiecesOfDay("20261218")[0].state, PieceState::kCopied);
  EXPECT_EQ(testing::StoredCopyDiffers(*client_, KeyOf("host-a", waiting), waiting), "");
  EXPECT_EQ(StoredKeys("").size(), 1u);
}

TEST_F(WorkerTest, TakesUpAConfigurationSavedWhileItRuns) {
  // Only a reload, not the back-off, can send the pieces in time.
  timing_.firstRetrySeconds = 600;
  timing_.maxRetrySeconds = 600;
  timing_.configCheckSeconds = 1;
  OffsiteConfig wrong = config_;
  wrong.secretKey = "wrong";
  // StartOffsiteCopy is given only the database path, so the configuration has to be stored before
  // it is called.
  ASSERT_TRUE(SaveOffsiteConfig(database_, wrong));
  ASSERT_TRUE(StartOffsiteCopy(database_, timing_));
  const std::string first = Piece("080000-080959-0.mp4", 3000, 30);
  QueuePiece(first);
  ASSERT_TRUE(WaitFor(
      [&] { return LastOffsiteError(database_).find("access key") != std::string::npos; }, 20000))
      << LastOffsiteError(database_);
  UploadQueue queue(database_);
  EXPECT_EQ(queue.Status().pending, 1);

  // Fixed as `recolta-ctl offsite set` saves it.
  ASSERT_TRUE(SaveOffsiteConfig(database_, config_));
  // The failed row's next try is 600 seconds away; a copy within 20 seconds means that taking up
  // the new keys made it due.
  ASSERT_TRUE(WaitFor([&] { return queue.Status().copied == 1; }, 20000))
      << LastOffsiteError(database_);
  EXPECT_EQ(LastOffsiteError(database_), "");
  EXPECT_EQ(testing::StoredCopyDiffers(*client_, KeyOf("host-a", first), first), "");

  // Another bucket and prefix: once a piece is queued under the new prefix,
  // the worker has the new store too, and every later piece goes there.
  S3Endpoint other;
  ASSERT_TRUE(testing::CephEndpoint(testing::FreshBucketName("moved"), &other));
  S3Client otherClient(other);
  ASSERT_TRUE(otherClient.CreateBucket().Ok());
  OffsiteConfig moved = config_;
  moved.bucket = other.bucket;
  moved.hostPrefix = "host-moved";
  ASSERT_TRUE(SaveOffsiteConfig(database_, moved));
  const std::string second = Piece("081000-081959-0.mp4", 3000, 31);
  ASSERT_TRUE(WaitFor([&] {
    // Queued again at each poll, because until the worker takes up the change the path gets a key
    // under host-a. The loop ends when the row carries the host-moved key, and the count of two
    // shows that repeats add no rows.
    QueuePiece(second);
    const std::vector<QueuedPiece> rows = queue.PiecesOfDay("20261218");
    return rows.size() == 2 && rows[1].key == KeyOf("host-moved", second);
  }));
  const std::string third = Piece("082000-082959-0.mp4", 3000, 32);
  QueuePiece(third);
  // The three include the first piece, which stays copied although it went to the old bucket.
  ASSERT_TRUE(WaitFor([&] { return queue.Status().copied == 3; }, 20000))
      << LastOffsiteError(database_);
  StopOffsiteCopy();
  EXPECT_EQ(testing::StoredCopyDiffers(otherClient, KeyOf("host-moved", second), second), "");
  EXPECT_EQ(testing::StoredCopyDiffers(otherClient, KeyOf("host-moved", third), third), "");
  // Only the third piece is looked for in the old bucket. The second was first queued while the
  // old configuration could still be in force, so it may have been sent there as well.
  for (const char* prefix : {"host-a", "host-moved"})
    EXPECT_EQ(client_->HeadObject(KeyOf(prefix, third)).outcome, S3Outcome::kNotFound) << prefix;
}

TEST_F(WorkerTest, RetentionRemovesOnlyThisHostsOldDays) {
  for (const char* host : {"host-a", "host-b"}) {
    for (const char* day : {"20261201", "20261210", "20261211", "20261218"}) {
      ASSERT_TRUE(client_->PutText(DayPrefix(host, day) + "s/c/f.mp4", day).Ok());
    }
  }
  // Ends in something like a day but lies outside this host's _VIDEO_BACKUP_ folder, so retention
  // has to leave it.
  ASSERT_TRUE(client_->PutText("host-a/other/20261201", "not a day").Ok());
  UploadQueue queue(database_);
  // The keys match no stored object, and need not: the rows go by their day.
  queue.Add("D:\\_VIDEO_BACKUP_\\20261201\\s\\c\\f.mp4", "k", "20261201", 1);
  queue.Add("D:\\_VIDEO_BACKUP_\\20261211\\s\\c\\f.mp4", "k2", "20261211", 1);

  // Eight days kept: 20261211 to 20261218.
  EXPECT_EQ(ApplyRetention(*client_, queue, "host-a", 8, "20261218"), 2);
  EXPECT_EQ(StoredKeys("host-a/"),
            (std::vector<std::string>{"host-a/_VIDEO_BACKUP_/20261211/s/c/f.mp4",
                                      "host-a/_VIDEO_BACKUP_/20261218/s/c/f.mp4",
                                      "host-a/other/20261201"}));
  EXPECT_EQ(StoredKeys("host-b/").size(), 4u);
  EXPECT_TRUE(queue.PiecesOfDay("20261201").empty());
  EXPECT_EQ(queue.PiecesOfDay("20261211").size(), 1u);
  // Zero days means that retention is off, not that everything is too old.
  EXPECT_EQ(ApplyRetention(*client_, queue, "host-a", 0, "20261218"), 0);
}

}  // namespace
}  // namespace offsite
