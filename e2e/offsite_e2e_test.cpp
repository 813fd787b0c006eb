// Two engines, each in its own program folder with its own host prefix,
// back a day up from the simulator and copy it into one bucket of the test
// cluster; retention of one host leaves the other's prefix as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "engine/backup_server.h"
#include "engine/cfg_backup_thread.h"
#include "engine/testing/engine_test.h"
#include "offsite/digest.h"
#include "offsite/object_key.h"
#include "offsite/offsite_config.h"
#include "offsite/testing/ceph_test.h"
#include "offsite/upload_queue.h"
#include "offsite/upload_worker.h"
#include "persistence/config_store.h"
#include "persistence/system_params.h"
#include "platform/testing/wait_for.h"
#include "storage/backup_file_name.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct StoredObject {
  std::string sha256;  // of the bytes read back
  std::string statedSha256;
  std::uint64_t size = 0;
};

// The objects below prefix as an S3 client of another make reads them
// (e2e/s3_objects.py), by key; false when it could not run.
bool ReadBackIndependently(const offsite::S3Endpoint& endpoint, const std::string& prefix,
                           std::map<std::string, StoredObject>* objects) {
  const std::string command = "S3_ACCESS_KEY='" + endpoint.key.accessKeyId + "' S3_SECRET_KEY='" +
                              endpoint.key.secretKey +
                              "' /usr/bin/python3 '" RECOLTA_SOURCE_DIR "/e2e/s3_objects.py' '" +
                              endpoint.url + "' '" + endpoint.bucket + "' '" + prefix + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char line[4096];
  while (std::fgets(line, sizeof(line), pipe)) {
    std::istringstream fields(line);
    StoredObject object;
    std::string key;
    fields >> object.sha256 >> object.statedSha256 >> object.size;
    std::getline(fields >> std::ws, key);
    if (!key.empty() && key.back() == '\n') key.pop_back();
    (*objects)[key] = object;
  }
  return pclose(pipe) == 0;
}

class OffsiteEndToEnd : public testing::EngineTest {
 protected:
  // Chosen once for the suite, not in SetUp, so that the second test finds the first one's
  // objects.
  static void SetUpTestSuite() { bucket_ = offsite::testing::FreshBucketName("two-hosts"); }

  void SetUp() override {
    OFFSITE_NEED_CEPH();
    ASSERT_TRUE(offsite::testing::CephEndpoint(bucket_, &endpoint_));
    client_ = std::make_unique<offsite::S3Client>(endpoint_);
    const offsite::S3Result made = client_->CreateBucket();
    // The second test meets the bucket that the first created, so both "already there" answers
    // count as success.
    ASSERT_TRUE(made.Ok() || made.code == "BucketAlreadyExists" ||
                made.code == "BucketAlreadyOwnedByYou")
        << made.Describe();
    // Two days back, so the day is over when it is backed up and old enough for the one-day
    // retention in the second test.
    day_ = DayStart(AddDays(platform::Now(), -2));
  }

  // One recorder with two channels of recordings on day_, a plan of every
  // hour, drive D, the offsite copy on with hostPrefix.
  void Prepare(const std::string& server, const std::string& hostPrefix) {
    drive_ = drives_.Add('D');
    fs::create_directories(fs::path(ProgramFolder()) / "English" / "Backup" / "BackupPara");
    ASSERT_EQ(persistence::SaveDriveEnabled(DatabasePath(), 'D', true), 1);
    recorder_sim::Recorder& recorder =
        AddRecorder(server, persistence::HIK_DEVICE, {"gate", "yard"});
    for (int channel = 0; channel < 2; ++channel) {
      const CalendarTime start = testing::At(day_, 8 + channel, 0);
      const CalendarTime end = testing::At(day_, 9 + channel, 30);
      recorder.AddRecordFile(
          channel, recorder_sim::MakeGeneratedFile(
                       channel, 0, platform::TimeToSystemTime(start),
                       platform::TimeToSystemTime(end), hostPrefix.c_str(),
                       static_cast<std::uint64_t>(end - start) * (channel == 0 ? 300 : 2000)));
    }
    const persistence::ServerInfo record = RecordOf(recorder, server);
    ASSERT_EQ(persistence::SaveServerList(DatabasePath(), {&record}), 1);
    ASSERT_EQ(persistence::SavePlan(DatabasePath(), server, testing::WholeDayPlan(day_)), 1);

    offsite::OffsiteConfig config;
    config.enabled = true;
    config.endpoint = endpoint_.url;
    config.bucket = endpoint_.bucket;
    config.accessKeyId = endpoint_.key.accessKeyId;
    config.secretKey = endpoint_.key.secretKey;
    config.hostPrefix = hostPrefix;
    ASSERT_TRUE(offsite::SaveOffsiteConfig(DatabasePath(), config));
  }

  // Backs the day up and waits until the queue is empty; then every local
  // piece is in the bucket once, byte for byte, and nothing else is below
  // the host's day.
  void BackUpAndCheckTheCopy(const std::string& server, const std::string& hostPrefix) {
    StartManager();
    ASSERT_TRUE(manager_->FindServer(server.c_str())->LoggedIn());
    ASSERT_EQ(manager_->StartBackup(server.c_str(), 1), 1);
    const std::string dayText = storage::DayText(day_);
    const fs::path dayFolder = drive_ / "_VIDEO_BACKUP_" / dayText;
    const SYSTEMTIME st = platform::TimeToSystemTime(day_);
    const std::string endLine =
        "****** Backup Plan End (THREAD_NORMAL_EXIT), Date: " + std::to_string(st.wYear) + "-" +
        std::to_string(st.wMonth) + "-" + std::to_string(st.wDay);
    ASSERT_TRUE(WaitForServerLog(server, endLine, 90000));
    offsite::UploadQueue queue(DatabasePath());
    ASSERT_TRUE(platform::testing::WaitFor(
        [&] { return queue.Status().pending == 0 && queue.Status().copied > 0; }, 60000))
        << offsite::LastOffsiteError(DatabasePath());
    StopManager();

    std::map<std::string, std::string> local;  // key -> content
    for (const auto& entry : fs::recursive_directory_iterator(dayFolder)) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = fs::relative(entry.path(), drive_ / "_VIDEO_BACKUP_").string();
      local[offsite::TreePrefix(hostPrefix) + relative] = ReadAll(entry.path());
    }
    ASSERT_EQ(local.size(), 2u);  // one piece per channel
    EXPECT_EQ(queue.Status().copied, static_cast<long long>(local.size()));
    std::map<std::string, StoredObject> stored;
    ASSERT_TRUE(ReadBackIndependently(endpoint_, offsite::DayPrefix(hostPrefix, dayText), &stored));
    ASSERT_EQ(stored.size(), local.size());
    for (const auto& [key, object] : stored) {
      ASSERT_EQ(local.count(key), 1u) << key;
      EXPECT_EQ(object.size, local[key].size()) << key;
      EXPECT_EQ(object.sha256, offsite::Sha256Hex(local[key])) << key;
      EXPECT_EQ(object.statedSha256, object.sha256) << key;
    }
  }

  // Callers end the prefix with a slash, so that a host whose name merely begins the same is not
  // counted.
  std::size_t ObjectsBelow(const std::string& prefix) {
    offsite::S3Listing listing;
    EXPECT_TRUE(client_->List(prefix, "", &listing).Ok());
    return listing.objects.size();
  }

  static std::string bucket_;
  offsite::S3Endpoint endpoint_;
  std::unique_ptr<offsite::S3Client> client_;
  CalendarTime day_ = 0;
  fs::path drive_;
};

std::string OffsiteEndToEnd::bucket_;

// Leaves its objects in the bucket on purpose: the next test needs them as the other host's data.
TEST_F(OffsiteEndToEnd, FirstHostCopiesItsDay) {
  Prepare("North Gate", "host-north");
  BackUpAndCheckTheCopy("North Gate", "host-north");
}

// Runs after the first: both hosts' days are in the bucket.
TEST_F(OffsiteEndToEnd, SecondHostCopiesItsDayAndItsRetentionSparesTheFirst) {
  Prepare("South Gate", "host-south");
  BackUpAndCheckTheCopy("South Gate", "host-south");
  // Counted before retention runs, to be compared with the count after it.
  const std::size_t north = ObjectsBelow("host-north/");
  ASSERT_GT(north, 0u) << "run with the first host's test before it";

  // Opened on this host's own database, after the manager has been stopped, so no upload worker of
  // the engine competes with the retention.
  offsite::UploadQueue queue(DatabasePath());
  const std::string today = storage::DayText(platform::Now());
  // With one day kept, the day two days back is the only one of this host to go, hence the result
  // 1.
  EXPECT_EQ(offsite::ApplyRetention(*client_, queue, "host-south", 1, today), 1);
  EXPECT_EQ(ObjectsBelow("host-south/"), 0u);
  EXPECT_EQ(ObjectsBelow("host-north/"), north);
  // The queue's records of the day must go along with the objects.
  EXPECT_TRUE(queue.PiecesOfDay(storage::DayText(day_)).empty());
}

}  // namespace
}  // namespace engine
