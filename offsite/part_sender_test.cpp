// Parts sent several at a time against the test cluster: every lane count
// gives the parts' tags in order and the whole file's SHA-256 (with the
// read buffers of the upload before), and a part
// the store denies (or one that cannot be read) fails the whole, told by
// the lowest such part, whatever the other lanes did meanwhile.
#include "offsite/part_sender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "offsite/digest.h"
#include "offsite/testing/ceph_test.h"
#include "offsite/testing/fault_proxy.h"
#include "platform/testing/test_folder.h"

namespace offsite {
namespace {

constexpr std::uint64_t kPart = 5 << 20;
constexpr std::uint64_t kSize = 4 * kPart + 1000;

class PartSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OFFSITE_NEED_CEPH();
    S3Endpoint endpoint;
    ASSERT_TRUE(testing::CephEndpoint(testing::FreshBucketName("parts"), &endpoint));
    client_ = std::make_unique<S3Client>(endpoint);
    ASSERT_TRUE(client_->CreateBucket().Ok());
    proxy_ = std::make_unique<testing::FaultProxy>(endpoint.url);
    ASSERT_FALSE(proxy_->Url().empty());
    endpoint.url = proxy_->Url();
    proxied_ = std::make_unique<S3Client>(endpoint);
    std::string content(kSize, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 % 251);
    folder_.Write("big", content);
    // The reference: one plain reading of the file, with every part's MD5.
    ASSERT_TRUE(DigestFile(folder_.Sub("big"), kPart, &digest_));
    ASSERT_EQ(digest_.parts.size(), 5u);
  }
  std::string Begin(const std::string& key) {
    std::string uploadId;
    EXPECT_TRUE(client_->CreateMultipart(key, {{"sha256", digest_.sha256}}, &uploadId).Ok());
    return uploadId;
  }

  std::unique_ptr<S3Client> client_;
  std::unique_ptr<testing::FaultProxy> proxy_;
  std::unique_ptr<S3Client> proxied_;
  platform::testing::TestFolder folder_;
  FileDigest digest_;
};

TEST_F(PartSenderTest, EveryLaneCountGivesThePartsTagsInOrderAndTheWholeHash) {
  // Kept from one upload to the next, as the worker keeps them.
  ReadBuffers buffers;
  for (const auto& [lanes, hashWhole] :
       std::vector<std::pair<int, bool>>{{1, true}, {3, true}, {8, true}, {4, false}}) {
    SCOPED_TRACE(std::to_string(lanes) + (hashWhole ? " lanes, whole hashed" : " lanes"));
    const std::string key = "big-" + std::to_string(lanes);
    const std::string uploadId = Begin(key);
    const SentParts sent = SendParts(*client_, key, uploadId, folder_.Sub("big"), kSize, kPart,
                                     lanes, hashWhole, buffers);
    ASSERT_TRUE(sent.Ok()) << sent.failedPart << " " << sent.failure.Describe();
    EXPECT_EQ(sent.sha256, hashWhole ? digest_.sha256 : "");
    ASSERT_EQ(sent.etags.size(), digest_.parts.size());
    for (std::size_t i = 0; i < digest_.parts.size(); ++i)
      EXPECT_EQ(sent.etags[i], ToHex(digest_.parts[i].md5)) << "part " << i + 1;
    const S3Result done = client_->CompleteMultipart(key, uploadId, sent.etags);
    ASSERT_TRUE(done.Ok()) << done.Describe();
    EXPECT_EQ(client_->HeadObject(key).Header("etag"), digest_.ExpectedETag());
    EXPECT_EQ(ETagOfParts(sent.etags), digest_.ExpectedETag());
  }
}

TEST_F(PartSenderTest, AFailedPartFailsTheWhole) {
  struct Case {
    const char* name;
    std::set<int> denied;    // refused by the store
    std::uint64_t fileSize;  // the file as it is now: shorter, a part cannot be read
    int lanes;
    bool hashWhole;
    int failedPart;
    S3Outcome outcome;
  };
  const Case cases[] = {
      {"denied among good ones", {3}, kSize, 4, true, 3, S3Outcome::kDenied},
      {"denied first, one lane", {1}, kSize, 1, true, 1, S3Outcome::kDenied},
      {"two denied", {4, 2}, kSize, 4, false, 2, S3Outcome::kDenied},
      {"a part cut short", {}, 2 * kPart + 10, 4, true, 3, S3Outcome::kRejected},
      {"denied before one cut short", {2}, 3 * kPart + 5, 1, false, 2, S3Outcome::kDenied},
  };
  ReadBuffers buffers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::copy_file(folder_.Sub("big"), folder_.Sub("now"),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(folder_.Sub("now"), c.fileSize);
    proxy_->DenyParts(c.denied);
    const std::string uploadId = Begin("bad");
    const SentParts sent = SendParts(*proxied_, "bad", uploadId, folder_.Sub("now"), kSize, kPart,
                                     c.lanes, c.hashWhole, buffers);
    proxy_->SetFault(testing::Fault::kNone);
    EXPECT_FALSE(sent.Ok());
    EXPECT_EQ(sent.failedPart, c.failedPart);
    EXPECT_EQ(sent.failure.outcome, c.outcome) << sent.failure.Describe();
    EXPECT_TRUE(sent.etags.empty());
    EXPECT_TRUE(sent.sha256.empty());
    EXPECT_TRUE(client_->AbortMultipart("bad", uploadId).Ok());
  }
  EXPECT_EQ(client_->HeadObject("bad").outcome, S3Outcome::kNotFound);
}

}  // namespace
}  // namespace offsite
