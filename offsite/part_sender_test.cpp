// Parts sent several at a time against the test cluster: every lane count
// gives the parts' tags in order, and a part the store refuses (or stores
// with another checksum) fails the whole, told by the lowest such part,
// whatever the other lanes did meanwhile.
#include "offsite/part_sender.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "offsite/testing/ceph_test.h"
#include "platform/testing/test_folder.h"

namespace offsite {
namespace {

constexpr std::uint64_t kPart = 5 << 20;

class PartSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OFFSITE_NEED_CEPH();
    S3Endpoint endpoint;
    ASSERT_TRUE(testing::CephEndpoint(testing::FreshBucketName("parts"), &endpoint));
    client_ = std::make_unique<S3Client>(endpoint);
    ASSERT_TRUE(client_->CreateBucket().Ok());
    std::string content(4 * kPart + 1000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 % 251);
    folder_.Write("big", content);
    ASSERT_TRUE(DigestFile(folder_.Sub("big"), kPart, &digest_));
    ASSERT_EQ(digest_.parts.size(), 5u);
  }
  std::string Begin(const std::string& key) {
    std::string uploadId;
    EXPECT_TRUE(client_->CreateMultipart(key, {{"sha256", digest_.sha256}}, &uploadId).Ok());
    return uploadId;
  }

  std::unique_ptr<S3Client> client_;
  platform::testing::TestFolder folder_;
  FileDigest digest_;
};

TEST_F(PartSenderTest, EveryLaneCountGivesThePartsTagsInOrder) {
  for (const int lanes : {1, 3, 8}) {
    SCOPED_TRACE(lanes);
    const std::string key = "big-" + std::to_string(lanes);
    const std::string uploadId = Begin(key);
    const SentParts sent = SendParts(*client_, key, uploadId, folder_.Sub("big"), digest_, lanes);
    ASSERT_TRUE(sent.Ok()) << sent.failedPart << " " << sent.failure.Describe();
    ASSERT_EQ(sent.etags.size(), digest_.parts.size());
    for (std::size_t i = 0; i < digest_.parts.size(); ++i)
      EXPECT_EQ(sent.etags[i], ToHex(digest_.parts[i].md5)) << "part " << i + 1;
    const S3Result done = client_->CompleteMultipart(key, uploadId, sent.etags);
    ASSERT_TRUE(done.Ok()) << done.Describe();
    EXPECT_EQ(client_->HeadObject(key).Header("etag"), digest_.ExpectedETag());
  }
}

TEST_F(PartSenderTest, AFailedPartFailsTheWhole) {
  struct Case {
    const char* name;
    std::set<int> badSha256;  // refused by the store
    std::set<int> badMd5;     // stored, but not as the file has it
    int lanes;
    int failedPart;
    bool checksumDiffers;
  };
  const Case cases[] = {
      {"refused among good ones", {3}, {}, 4, 3, false},
      {"refused first, one lane", {1}, {}, 1, 1, false},
      {"two refused", {4, 2}, {}, 4, 2, false},
      {"other checksum", {}, {5}, 4, 5, true},
      {"refused before another checksum", {2}, {4}, 5, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileDigest digest = digest_;
    for (const int part : c.badSha256) digest.parts[part - 1].sha256 = Sha256Hex("not the part");
    for (const int part : c.badMd5) digest.parts[part - 1].md5 = std::string(16, 'x');
    const std::string uploadId = Begin("bad");
    const SentParts sent =
        SendParts(*client_, "bad", uploadId, folder_.Sub("big"), digest, c.lanes);
    EXPECT_FALSE(sent.Ok());
    EXPECT_EQ(sent.failedPart, c.failedPart);
    EXPECT_EQ(sent.checksumDiffers, c.checksumDiffers);
    if (!c.checksumDiffers) {
      EXPECT_EQ(sent.failure.outcome, S3Outcome::kRejected);
    }
    EXPECT_TRUE(sent.etags.empty());
    EXPECT_TRUE(client_->AbortMultipart("bad", uploadId).Ok());
  }
  EXPECT_EQ(client_->HeadObject("bad").outcome, S3Outcome::kNotFound);
}

}  // namespace
}  // namespace offsite
