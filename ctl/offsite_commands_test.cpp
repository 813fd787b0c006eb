// recolta-ctl offsite against the test cluster.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ctl/ctl_commands.h"
#include "offsite/object_key.h"
#include "offsite/offsite_copy.h"
#include "offsite/testing/ceph_test.h"
#include "offsite/testing/fault_proxy.h"
#include "offsite/testing/piece_files.h"
#include "offsite/upload_queue.h"
#include "offsite/upload_worker.h"
#include "persistence/system_log.h"
#include "platform/data_protection.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/testing/wait_for.h"
#include "storage/testing/test_drives.h"

namespace ctl {
namespace {

namespace fs = std::filesystem;

// Runs the command line's own entry, RunCtl, against a fresh bucket on the test cluster, with a
// test drive D and a program folder in which the database comes to lie. SetUp leaves two secret
// files there, a right one and a wrong one, which Set picks by name.
class CtlOffsiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OFFSITE_NEED_CEPH();
    drives_.Add('D');
    program_ = platform::ProgramFolder();
    fs::create_directories(fs::path(program_) / "English" / "Backup");
    platform::SetKeyFileForTests(program_ + "/key");
    ASSERT_TRUE(
        offsite::testing::CephEndpoint(offsite::testing::FreshBucketName("ctl"), &endpoint_));
    ASSERT_TRUE(offsite::S3Client(endpoint_).CreateBucket().Ok());
    // Ends in a newline, as an editor leaves it; the store accepts the keys in the tests below, so
    // the newline does not get into the secret.
    std::ofstream(program_ + "/secret") << endpoint_.key.secretKey << "\n";
    std::ofstream(program_ + "/wrong") << "not-it\n";
  }
  void TearDown() override {
    // Two tests start the copy and leave it running, one of them on a stalled request, so it is
    // stopped here rather than in each test.
    offsite::StopOffsiteCopy();
    persistence::TheSystemLog().Close();
    platform::SetKeyFileForTests("");
  }

  // Both streams are emptied first, so an expectation sees the output of the last command alone.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    args.insert(args.begin(), {"--folder", program_, "offsite"});
    return RunCtl(args, out_, err_);
  }
  int Set(const std::string& bucket, const std::string& secretFile, const std::string& url = {}) {
    return Run({"set", "--on", "--endpoint", url.empty() ? endpoint_.url : url, "--bucket", bucket,
                "--access-key", endpoint_.key.accessKeyId, "--secret-file",
                program_ + "/" + secretFile, "--prefix", "host-c"});
  }
  // The database is found by file name, so the tests need not know its folder. The result is empty
  // until the file has been made.
  std::string Database() const {
    for (const auto& entry : fs::recursive_directory_iterator(program_)) {
      if (entry.path().filename() == "AutoBackup.db") return entry.path().string();
    }
    return {};
  }

  storage::testing::TestDrives drives_;
  std::string program_;
  offsite::S3Endpoint endpoint_;
  std::ostringstream out_, err_;
};

// Goes through a configuration's life in order: refused by the store, refused before saving,
// accepted. Then three pieces are queued, copied, listed and verified, and verified again after
// one local file has changed and another is gone.
TEST_F(CtlOffsiteTest, SetStatusListVerify) {
  EXPECT_EQ(Set(endpoint_.bucket, "wrong"), 1);
  EXPECT_NE(out_.str().find("refuses the access key and secret"), std::string::npos) << out_.str();
  EXPECT_EQ(Set("no-such-bucket-ctl", "secret"), 1);
  EXPECT_NE(out_.str().find("bucket no-such-bucket-ctl does not exist"), std::string::npos);
  // Two characters are too few for a bucket name. Set throws before it saves, so the words are in
  // err_ and not in out_ as for the store's refusals.
  EXPECT_EQ(Run({"set", "--on", "--bucket", "ab"}), 1);
  EXPECT_NE(err_.str().find("bucket name"), std::string::npos);
  // Exit code 2 is for usage errors: no option takes the secret itself.
  EXPECT_EQ(Run({"set", "--secret", "on-the-command-line"}), 2);
  // Gives the bucket and secret again, since the attempts the store refused were saved, the last
  // of them with a bucket that does not exist.
  ASSERT_EQ(Set(endpoint_.bucket, "secret"), 0) << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("accepts the keys"), std::string::npos);

  ASSERT_EQ(Run({"status"}), 0);
  EXPECT_NE(out_.str().find("offsite copy: on"), std::string::npos);
  EXPECT_NE(out_.str().find("host prefix: host-c"), std::string::npos);
  EXPECT_EQ(out_.str().find(endpoint_.key.secretKey), std::string::npos);
  EXPECT_NE(out_.str().find("queue: 0 pieces"), std::string::npos);

  const std::string database = Database();
  ASSERT_FALSE(database.empty());
  offsite::OffsiteConfig config;
  std::string problem;
  ASSERT_TRUE(offsite::LoadOffsiteConfig(database, &config, &problem)) << problem;
  std::vector<std::string> pieces;
  for (unsigned i = 0; i < 3; ++i)
    pieces.push_back(offsite::testing::WritePiece(drives_, 'D', "20261218", "Gate",
                                                  "CH0" + std::to_string(i), "080000-080959-0.mp4",
                                                  4000 + i, i));
  offsite::UploadWorker worker(database, config);
  // Queued before Start, so the status below finds all three pending and no upload under way.
  for (const std::string& piece : pieces) ASSERT_TRUE(worker.Queue(piece));
  ASSERT_EQ(Run({"status"}), 0);
  // 4000 + 4001 + 4002 is 12003 bytes, and 12003 / 1024 is 11.72, shown as 11.7 KiB.
  EXPECT_NE(out_.str().find("queue: 3 pieces, 11.7 KiB pending"), std::string::npos) << out_.str();
  worker.Start();
  ASSERT_TRUE(
      platform::testing::WaitFor([&] { return worker.Pieces().Status().copied == 3; }, 30000));
  worker.Stop();

  ASSERT_EQ(Run({"list", "2026-12-18"}), 0);
  EXPECT_NE(out_.str().find("host-c/_VIDEO_BACKUP_/20261218/Gate/CH01/080000-080959-0.mp4 4001"),
            std::string::npos)
      << out_.str();
  ASSERT_EQ(Run({"verify", "2026-12-18"}), 0) << out_.str();
  EXPECT_NE(out_.str().find("ok host-c/_VIDEO_BACKUP_/20261218/Gate/CH02/"), std::string::npos);

  // A local file that changed, and one that is gone.
  std::ofstream(platform::MapPath(pieces[0]), std::ios::binary) << "changed";
  fs::remove(platform::MapPath(pieces[1]));
  // The 1 comes from the changed CH00 alone: a local file that is gone is told but not counted.
  // The day without dashes is taken too.
  EXPECT_EQ(Run({"verify", "20261218"}), 1);
  EXPECT_NE(out_.str().find("differs host-c/_VIDEO_BACKUP_/20261218/Gate/CH00/"), std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("local file gone D:\\_VIDEO_BACKUP_\\20261218\\Gate\\CH01\\"),
            std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("ok host-c/_VIDEO_BACKUP_/20261218/Gate/CH02/"), std::string::npos);
  // A day with no pieces is an answer, not a failure, so the exit code is 0.
  EXPECT_EQ(Run({"list", "2026-12-19"}), 0);
  EXPECT_NE(out_.str().find("no pieces of 20261219"), std::string::npos);
}

// Shows that Verify finds pieces the queue never heard of, that Backfill queues them once, and
// that a worker then copies them like others.
TEST_F(CtlOffsiteTest, PiecesFromBeforeTheCopyAreVerifiedAgainstTheBucketAndBackfilled) {
  // Pieces backed up while the copy was off: none of them queued.
  std::vector<std::string> pieces;
  for (unsigned i = 0; i < 3; ++i)
    pieces.push_back(offsite::testing::WritePiece(drives_, 'D', "20261218", "Gate",
                                                  "CH0" + std::to_string(i), "080000-080959-0.mp4",
                                                  3000 + i, i));
  // Neither this piece nor the next may be queued: this one is of a day before the --since date,
  // the next is a download under way.
  offsite::testing::WritePiece(drives_, 'D', "20261201", "Gate", "CH00", "080000-080959-0.mp4", 100,
                               9);
  offsite::testing::WritePiece(drives_, 'D', "20261218", "Gate", "CH00",
                               "090000-090959-0.mp4.partial", 100, 8);
  ASSERT_EQ(Set(endpoint_.bucket, "secret"), 0) << out_.str() << err_.str();

  EXPECT_EQ(Run({"verify", "2026-12-18"}), 1) << out_.str();
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_NE(
        out_.str().find("missing host-c/_VIDEO_BACKUP_/20261218/Gate/CH0" + std::to_string(i) +
                        "/080000-080959-0.mp4 (never queued: recolta-ctl offsite backfill)"),
        std::string::npos)
        << out_.str();

  // Compared as strings, 20261218 is at or after 20261210 and 20261201 is before it, which leaves
  // the three pieces.
  ASSERT_EQ(Run({"backfill", "--since", "2026-12-10"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("queued 3 pieces for the offsite copy (0 queued or copied before, "
                            "days from 20261210 on)"),
            std::string::npos)
      << out_.str();
  ASSERT_EQ(Run({"backfill", "--since", "2026-12-10"}), 0);
  EXPECT_NE(out_.str().find("queued 0 pieces for the offsite copy (3 queued or copied before"),
            std::string::npos)
      << out_.str();

  offsite::OffsiteConfig config;
  std::string problem;
  ASSERT_TRUE(offsite::LoadOffsiteConfig(Database(), &config, &problem)) << problem;
  offsite::UploadWorker worker(Database(), config);
  worker.Start();
  ASSERT_TRUE(
      platform::testing::WaitFor([&] { return worker.Pieces().Status().copied == 3; }, 30000));
  worker.Stop();
  ASSERT_EQ(Run({"verify", "2026-12-18"}), 0) << out_.str();
  EXPECT_EQ(out_.str().find("missing"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("ok host-c/_VIDEO_BACKUP_/20261218/Gate/CH02/"), std::string::npos);
  // The day before --since stays for another backfill.
  EXPECT_TRUE(offsite::UploadQueue(Database()).PiecesOfDay("20261201").empty());
}

// The copy runs in this process on the same database as the commands. It first fails with a wrong
// secret, then recovers after a set, and later loses and regains its drive.
TEST_F(CtlOffsiteTest, ASetWhileTheEngineRunsIsTakenUpAndStatusNamesAMissingDrive) {
  EXPECT_EQ(Set(endpoint_.bucket, "wrong"), 1);  // saved all the same
  const std::string database = Database();
  offsite::UploadTiming timing;
  // Only a configuration taken up, or a drive seen back, sends in time.
  timing.firstRetrySeconds = 600;
  // A retry after 600 seconds lies far beyond the 20 second waits below, so no success can come
  // from a plain retry.
  timing.maxRetrySeconds = 600;
  timing.configCheckSeconds = 1;
  ASSERT_TRUE(offsite::StartOffsiteCopy(database, timing));
  const std::string first = offsite::testing::WritePiece(drives_, 'D', "20261218", "Gate", "CH01",
                                                         "080000-080959-0.mp4", 5000, 1);
  offsite::QueuePiece(first);
  offsite::UploadQueue queue(database);
  // Waits until the wrong secret has been refused, so the copy that follows can be put down to the
  // new configuration.
  ASSERT_TRUE(platform::testing::WaitFor(
      [&] { return offsite::LastOffsiteError(database).find("access key") != std::string::npos; },
      20000));

  ASSERT_EQ(Set(endpoint_.bucket, "secret"), 0) << out_.str();
  EXPECT_NE(out_.str().find("a running engine takes it"), std::string::npos) << out_.str();
  ASSERT_TRUE(platform::testing::WaitFor([&] { return queue.Status().copied == 1; }, 20000))
      << offsite::LastOffsiteError(database);

  const std::string second = offsite::testing::WritePiece(drives_, 'D', "20261218", "Gate", "CH01",
                                                          "081000-081959-0.mp4", 5000, 2);
  const fs::path drive = drives_.Folder('D');
  // Moving the folder behind drive D away stands for a drive that is unplugged; the second piece
  // was written before and goes with it.
  fs::rename(drive, drive.string() + ".away");
  offsite::QueuePiece(second);
  const std::string waiting = "waiting for drive: D:\\_VIDEO_BACKUP_ is not there";
  ASSERT_TRUE(platform::testing::WaitFor(
      [&] { return Run({"status"}) == 0 && out_.str().find(waiting) != std::string::npos; }, 20000))
      << out_.str();
  // The piece stays pending: a missing drive must not be taken for a deleted file.
  EXPECT_NE(out_.str().find("queue: 1 pieces"), std::string::npos) << out_.str();
  fs::rename(drive.string() + ".away", drive);
  ASSERT_TRUE(platform::testing::WaitFor([&] { return queue.Status().copied == 2; }, 20000));
  ASSERT_EQ(Run({"status"}), 0);
  // The notice and the error are gone once the drive is back and the piece copied.
  EXPECT_EQ(out_.str().find("waiting for drive"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("last error: none"), std::string::npos) << out_.str();
}

// Puts a proxy between the commands and the store. The first set passes through it before a fault
// is chosen, so the later failures come from the faults and not from the detour.
TEST_F(CtlOffsiteTest, AMisbehavingStoreIsToldNotHidden) {
  using offsite::testing::Fault;
  offsite::testing::FaultProxy proxy(endpoint_.url);
  ASSERT_EQ(Set(endpoint_.bucket, "secret", proxy.Url()), 0) << out_.str();
  struct Case {
    Fault fault;
    const char* said;
  };
  for (const Case& c : std::vector<Case>{
           {Fault::kNotAListing, "the answer is no ListBucketResult"},
           {Fault::kRepeatedToken, "the store's listing does not advance"},
       }) {
    proxy.SetFault(c.fault, 500);
    EXPECT_NE(Run({"list", "2026-12-18"}), 0) << c.said << ": " << out_.str();
    EXPECT_NE(err_.str().find(c.said), std::string::npos) << err_.str();
    // An unusable listing must not be reported as a day without pieces.
    EXPECT_EQ(out_.str().find("no pieces"), std::string::npos) << out_.str();
  }

  // A request the store leaves unanswered is in the status while it waits.
  proxy.SetFault(Fault::kStall);
  offsite::UploadTiming timing;
  // One second without an answer is enough for a notice, so the wait shows up in the status soon.
  timing.requests.waitNoticeSeconds = 1;
  ASSERT_TRUE(offsite::StartOffsiteCopy(Database(), timing));
  offsite::QueuePiece(offsite::testing::WritePiece(drives_, 'D', "20261218", "Gate", "CH01",
                                                   "080000-080959-0.mp4", 5000, 1));
  ASSERT_TRUE(platform::testing::WaitFor([&] {
    // The status is asked again and again, since the notice can appear only after the copy has
    // sent its request and waited.
    return Run({"status"}) == 0 &&
           out_.str().find("waiting for the store: HEAD /") != std::string::npos;
  })) << out_.str();
  EXPECT_NE(out_.str().find("nothing moved for "), std::string::npos) << out_.str();
}

}  // namespace
}  // namespace ctl
