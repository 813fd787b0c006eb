// The upload worker with the fault proxy between it and the test cluster:
// refusals named for what they are, a stalled request in the status, and no
// multipart upload left in the bucket by a row that leaves the queue (its
// file gone, its day removed by retention, the copy moved elsewhere or off).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "offsite/object_key.h"
#include "offsite/testing/ceph_test.h"
#include "offsite/testing/fault_proxy.h"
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
using testing::Fault;

// Runs an UploadWorker whose configuration points at a fault proxy, while client_ talks to the
// store directly. A fault therefore hits the worker's requests alone, and the checks see what the
// bucket really holds. Rows, the last error and the saved configuration live in one database per
// test, so a second worker on it stands for a restarted process. The multipart tests share one
// opening step: a denied first part leaves a recorded upload behind, and then the file, the day or
// the configuration is taken away. With a back-off of 600 seconds, a failed piece moves again only
// when a test makes it.
class WorkerFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OFFSITE_NEED_CEPH();
    platform::SetKeyFileForTests(folder_.Sub("key"));
    database_ = folder_.Sub("AutoBackup.db");
    drives_.Add('D');
    S3Endpoint endpoint;
    ASSERT_TRUE(testing::CephEndpoint(testing::FreshBucketName("wfaults"), &endpoint));
    client_ = std::make_unique<S3Client>(endpoint);
    ASSERT_TRUE(client_->CreateBucket().Ok());
    proxy_ = std::make_unique<testing::FaultProxy>(endpoint.url);
    config_.enabled = true;
    config_.endpoint = proxy_->Url();
    config_.bucket = endpoint.bucket;
    config_.accessKeyId = endpoint.key.accessKeyId;
    config_.secretKey = endpoint.key.secretKey;
    config_.hostPrefix = "host-a";
    // A piece of 7 MiB is above this threshold and goes as two parts, 5 MiB and 2 MiB; one of 3000
    // bytes goes in a single request. 5 MiB is the least the store takes for a part that is not
    // the last.
    timing_.multipartThreshold = 6 << 20;
    timing_.partSize = 5 << 20;
    // Only what the test does, not the back-off, moves a failed piece on.
    timing_.firstRetrySeconds = 600;
    timing_.maxRetrySeconds = 600;
    timing_.configCheckSeconds = 1;
  }
  void TearDown() override { platform::SetKeyFileForTests(""); }

  std::string Piece(const std::string& file, std::uint64_t bytes,
                    const std::string& day = "20261218") {
    return testing::WritePiece(drives_, 'D', day, "Lobby", "CH01", file, bytes, 7);
  }
  // Keys are gathered in a set, so two unfinished uploads of the same key count as one here.
  std::set<std::string> UnfinishedUploads(S3Client& client) {
    std::vector<S3Upload> uploads;
    EXPECT_TRUE(client.ListUploads("", &uploads).Ok());
    std::set<std::string> keys;
    for (const S3Upload& upload : uploads) keys.insert(upload.key);
    return keys;
  }
  // A multipart upload begun and recorded, whose first part the store
  // denied: the row keeps its id and waits for its next try.
  void BeginDeniedUpload(UploadWorker& worker, const std::string& piece) {
    // Set before the worker starts, so that no part can get through ahead of the fault.
    proxy_->SetFault(Fault::kDeniedParts);
    worker.Start();
    ASSERT_TRUE(worker.Queue(piece));
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<QueuedPiece> rows = worker.Pieces().PiecesOfDay(DayOf(piece));
      // The id alone would already be there while the attempt is still running. Waiting for a
      // counted attempt as well means the failure has been written to the row. The size check
      // guards rows[0] and asks that the piece be alone on its day.
      return rows.size() == 1 && rows[0].attempts >= 1 && !rows[0].uploadId.empty();
    })) << LastOffsiteError(database_);
    ASSERT_EQ(UnfinishedUploads(*client_).size(), 1u);
    // Lifted so that later aborts and uploads pass the proxy; the failed row itself stays put, as
    // its next try is 600 seconds away.
    proxy_->SetFault(Fault::kNone);
  }
  static std::string DayOf(const std::string& piece) {
    PieceKey key;
    // The prefix "h" has no bearing on the result, as the day comes from the path. EXPECT is used
    // because ASSERT cannot return from a function that gives a value.
    EXPECT_TRUE(KeyForPiece("h", piece, &key));
    return key.day;
  }

  platform::testing::TestFolder folder_;
  storage::testing::TestDrives drives_;
  std::string database_;
  OffsiteConfig config_;
  UploadTiming timing_;
  std::unique_ptr<S3Client> client_;
  std::unique_ptr<testing::FaultProxy> proxy_;
};

TEST_F(WorkerFaultsTest, RefusalsAreWordedForWhatTheyAre) {
  struct Case {
    Fault fault;
    std::uint64_t bytes;  // above the threshold: a multipart upload
    const char* said;
  };
  for (const Case& c : std::vector<Case>{
           {Fault::kSkewedDate, 3000, "the host's clock and the store's differ"},
           {Fault::kDeniedParts, 7 << 20, "the store denies the request"},
       }) {
    const std::string piece = Piece("080000-080959-0.mp4", c.bytes);
    proxy_->SetFault(c.fault);
    UploadWorker worker(database_, config_, timing_);
    worker.Start();
    ASSERT_TRUE(worker.Queue(piece));
    ASSERT_TRUE(WaitFor([&] { return worker.Pieces().PiecesOfDay("20261218")[0].attempts >= 1; }));
    worker.Stop();
    const std::string error = LastOffsiteError(database_);
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    // Neither refusal may be taken for wrong keys, which have a wording of their own.
    EXPECT_EQ(error.find("access key"), std::string::npos) << error;
    // Both cases use the same path and database. Without this the second would find the first
    // one's row, whose attempt count already satisfies the wait above.
    worker.Pieces().ForgetDay("20261218");
  }
}

TEST_F(WorkerFaultsTest, ARequestThatWaitsForTheStoreIsKeptForTheStatus) {
  // Set before the worker is built, because the worker keeps its own copy of the timing.
  timing_.requests.waitNoticeSeconds = 1;
  proxy_->SetFault(Fault::kStall);
  const std::string piece = Piece("080000-080959-0.mp4", 3000);
  UploadWorker worker(database_, config_, timing_);
  worker.Start();
  ASSERT_TRUE(worker.Queue(piece));
  ASSERT_TRUE(WaitFor([&] {
    // The first request to stall for a small piece is a HEAD, so nothing of the piece has been
    // sent when the notice appears.
    return WaitingOffsiteRequests(database_).find("HEAD /") != std::string::npos;
  })) << WaitingOffsiteRequests(database_);
  worker.Stop();
  EXPECT_EQ(WaitingOffsiteRequests(database_), "");
}

TEST_F(WorkerFaultsTest, APieceGoneMidUploadLeavesNoUploadBehind) {
  const std::string piece = Piece("080000-080959-0.mp4", 7 << 20);
  {
    UploadWorker worker(database_, config_, timing_);
    BeginDeniedUpload(worker, piece);
  }
  // Released while the process was down.
  std::filesystem::remove(platform::MapPath(piece));
  UploadWorker restarted(database_, config_, timing_);
  // The row's next try is 600 seconds off, so without this the new worker would not look at the
  // piece within the wait.
  restarted.Pieces().RetryAllNow();
  restarted.Start();
  // Drive D is still there and only the file is missing, so the piece counts as gone and not as
  // waiting for its drive. The uploads are aborted before the row gets this state, which is why
  // the bucket can be checked right after.
  ASSERT_TRUE(WaitFor([&] { return restarted.Pieces().Status().localGone == 1; }))
      << LastOffsiteError(database_);
  restarted.Stop();
  EXPECT_TRUE(UnfinishedUploads(*client_).empty());
}

TEST_F(WorkerFaultsTest, RetentionAbortsTheUploadsOfTheDaysItRemoves) {
  const std::string piece = Piece("080000-080959-0.mp4", 7 << 20, "20261201");
  {
    UploadWorker worker(database_, config_, timing_);
    BeginDeniedUpload(worker, piece);
  }
  // One more a kill left unrecorded, and a piece of the day that went.
  std::string unrecorded;
  ASSERT_TRUE(
      client_->CreateMultipart(DayPrefix("host-a", "20261201") + "s/c/x.mp4", {}, &unrecorded)
          .Ok());
  ASSERT_TRUE(client_->PutText(DayPrefix("host-a", "20261201") + "s/c/y.mp4", "y").Ok());
  std::string kept;
  const std::string keptKey = DayPrefix("host-a", "20261218") + "s/c/z.mp4";
  ASSERT_TRUE(client_->CreateMultipart(keptKey, {}, &kept).Ok());
  UploadQueue queue(database_);
  // Eight days up to 20261218 reach back to 20261211, so 20261201 goes. The result counts days: it
  // is 1 although that day held one object and two unfinished uploads.
  EXPECT_EQ(ApplyRetention(*client_, queue, "host-a", 8, "20261218"), 1);
  EXPECT_EQ(UnfinishedUploads(*client_), std::set<std::string>{keptKey});
  EXPECT_TRUE(queue.PiecesOfDay("20261201").empty());
  client_->AbortMultipart(keptKey, kept);
}

TEST_F(WorkerFaultsTest, MovingTheCopyElsewhereOrOffAbortsTheRecordedUploads) {
  S3Endpoint other;
  ASSERT_TRUE(testing::CephEndpoint(testing::FreshBucketName("wfaults-other"), &other));
  S3Client otherClient(other);
  ASSERT_TRUE(otherClient.CreateBucket().Ok());
  struct Case {
    const char* name;
    void (*change)(OffsiteConfig*, const std::string& otherBucket);
  };
  int cases = 0;
  for (const Case& c : std::vector<Case>{
           {"other bucket", [](OffsiteConfig*c, const std::string&b) { c->bucket = b; }},
           {"other prefix", [](OffsiteConfig*c, const std::string&) { c->hostPrefix = "h2"; }},
           {"off", [](OffsiteConfig*c, const std::string&) { c->enabled = false; }},
       }) {
    SCOPED_TRACE(c.name);
    // The case before saved a changed configuration in the same database; the worker would follow
    // that one if it were not put back.
    ASSERT_TRUE(SaveOffsiteConfig(database_, config_));
    UploadWorker worker(database_, config_, timing_);
    // A file of its own: what an earlier case copied is not sent again.
    const std::string file = std::string("08") + std::to_string(++cases) + "000-080959-0.mp4";
    BeginDeniedUpload(worker, Piece(file, 7 << 20));
    OffsiteConfig changed = config_;
    c.change(&changed, other.bucket);
    ASSERT_TRUE(SaveOffsiteConfig(database_, changed));
    // client_ still looks at the first bucket, so this passes only if the abort went to the old
    // store and key, not to the newly configured one.
    EXPECT_TRUE(WaitFor([&] { return UnfinishedUploads(*client_).empty(); })) << c.name;
    EXPECT_TRUE(WaitFor([&] { return worker.Pieces().RecordedUploads().empty(); })) << c.name;
    worker.Stop();
    // Drops the row, as the next case waits for exactly one row on this day.
    worker.Pieces().ForgetDay("20261218");
  }
}

TEST_F(WorkerFaultsTest, RetentionTakingAFailedPieceTakesItsErrorToo) {
  // A day long past, kept one day: retention removes it at once.
  config_.retentionDays = 1;
  const std::string piece = Piece("080000-080959-0.mp4", 3000, "20200101");
  // The piece itself never reaches the store, so this object puts its day in the bucket for
  // retention to find.
  ASSERT_TRUE(client_->PutText(DayPrefix("host-a", "20200101") + "s/c/y.mp4", "y").Ok());
  proxy_->SetFault(Fault::kFailedPuts);
  UploadWorker worker(database_, config_, timing_);
  ASSERT_TRUE(worker.Queue(piece));
  worker.Start();
  ASSERT_TRUE(WaitFor([&] { return worker.Pieces().PiecesOfDay("20200101").empty(); }));
  worker.Stop();
  // Shows that a PUT did fail before the row went; without it the empty last error below would
  // prove nothing.
  EXPECT_GE(proxy_->Spoilt(), 1);
  EXPECT_EQ(worker.Pieces().Status().pending, 0);
  EXPECT_EQ(LastOffsiteError(database_), "");
}

}  // namespace
}  // namespace offsite
