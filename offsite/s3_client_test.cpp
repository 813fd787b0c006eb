/*
 * Drives the client against a live Ceph test store and checks what comes back: objects, ranges,
 * multipart uploads, paged listings and the sorting of refusals. Each test works in a bucket of
 * its own, so whole-bucket listings hold just what that test put there. Expected tags and hashes
 * come from DigestFile over a local copy of the same bytes, so the store's answers are compared
 * with values worked out apart from it.
 */
#include "offsite/s3_client.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "offsite/digest.h"
#include "offsite/testing/ceph_test.h"
#include "platform/testing/test_folder.h"

namespace offsite {
namespace {

class S3ClientTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs with a null client_.
  void SetUp() override {
    OFFSITE_NEED_CEPH();
    ASSERT_TRUE(testing::CephEndpoint(testing::FreshBucketName("client"), &endpoint_));
    client_ = std::make_unique<S3Client>(endpoint_);
    ASSERT_TRUE(client_->CreateBucket().Ok());
  }

  S3Endpoint endpoint_;
  std::unique_ptr<S3Client> client_;
  platform::testing::TestFolder folder_;
};

TEST_F(S3ClientTest, PutHeadGetListDelete) {
  folder_.Write("piece", "0123456789");
  FileDigest digest;
  // Ten bytes lie far below the 1 MiB part size, so the expected tag is that of an object sent
  // whole.
  ASSERT_TRUE(DigestFile(folder_.Sub("piece"), 1 << 20, &digest));
  // The space and the slashes matter: the request's path and the signed path must encode them
  // alike, or the store refuses the signature.
  const std::string key = "host-a/_VIDEO_BACKUP_/20261218/Server 1/CH01/1-2-0.mp4";
  const S3Result put =
      client_->PutObject(key, "0123456789", digest.sha256, {{"sha256", digest.sha256}});
  ASSERT_TRUE(put.Ok()) << put.Describe();
  EXPECT_EQ(put.Header("etag"), digest.ExpectedETag());

  const S3Result head = client_->HeadObject(key);
  ASSERT_TRUE(head.Ok()) << head.Describe();
  EXPECT_EQ(head.Header("content-length"), "10");
  EXPECT_EQ(head.Header("x-amz-meta-sha256"), digest.sha256);

  // Offset 3 and length 4 mean bytes 3 to 6, both ends included, hence "3456".
  const S3Result range = client_->GetObject(key, 3, 4);
  ASSERT_TRUE(range.Ok()) << range.Describe();
  EXPECT_EQ(range.body, "3456");
  EXPECT_EQ(client_->GetObject(key, 0, 0).body, "0123456789");

  ASSERT_TRUE(client_->PutText("host-b/_VIDEO_BACKUP_/20261219/s/c/x", "x").Ok());
  S3Listing days;
  // With an empty prefix and "/" each key folds to its text up to the first slash, so two deep
  // keys give two prefixes.
  ASSERT_TRUE(client_->List("", "/", &days).Ok());
  EXPECT_EQ(days.prefixes, (std::vector<std::string>{"host-a/", "host-b/"}));
  S3Listing all;
  ASSERT_TRUE(client_->List("host-a/", "", &all).Ok());
  ASSERT_EQ(all.objects.size(), 1u);
  EXPECT_EQ(all.objects[0].key, key);
  EXPECT_EQ(all.objects[0].size, 10u);

  EXPECT_TRUE(client_->DeleteObject(key).Ok());
  EXPECT_EQ(client_->HeadObject(key).outcome, S3Outcome::kNotFound);
}

TEST_F(S3ClientTest, StoreRefusesABodyThatIsNotTheSignedOne) {
  // The signature itself is good; only the hash it covers differs from the body's. The same
  // request would fail again, so it must not count as retryable, and nothing may be stored.
  const S3Result put = client_->PutObject("k", "the real content", Sha256Hex("other content"), {});
  EXPECT_FALSE(put.Ok());
  EXPECT_FALSE(put.Retryable());
  EXPECT_EQ(client_->HeadObject("k").outcome, S3Outcome::kNotFound);
}

TEST_F(S3ClientTest, MultipartGivesTheTagOfItsParts) {
  // S3 takes no part under 5 MiB except the last. Here 2 * 5242880 + 1000 bytes make two full
  // parts and one of 1000.
  const std::uint64_t part = 5 << 20;
  std::string content(2 * part + 1000, '\0');
  // The pattern repeats every 251 bytes, which does not divide the part size, so the parts start
  // with 0, 195 and 139 and a swapped part would show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  folder_.Write("big", content);
  FileDigest digest;
  ASSERT_TRUE(DigestFile(folder_.Sub("big"), part, &digest));
  ASSERT_EQ(digest.parts.size(), 3u);

  std::string uploadId;
  ASSERT_TRUE(client_->CreateMultipart("big", {{"sha256", digest.sha256}}, &uploadId).Ok());
  std::vector<std::string> etags;
  for (std::size_t i = 0; i < digest.parts.size(); ++i) {
    std::string etag;
    // S3 counts parts from 1. CompleteMultipart gets tags without numbers, so etags must be filled
    // in part order.
    const S3Result r = client_->UploadPart(
        "big", uploadId, static_cast<int>(i + 1),
        std::string_view(content).substr(digest.parts[i].offset, digest.parts[i].length),
        digest.parts[i].sha256, &etag);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(etag, ToHex(digest.parts[i].md5));
    etags.push_back(etag);
  }
  const S3Result done = client_->CompleteMultipart("big", uploadId, etags);
  ASSERT_TRUE(done.Ok()) << done.Describe();
  const S3Result head = client_->HeadObject("big");
  EXPECT_EQ(head.Header("etag"), digest.ExpectedETag());
  EXPECT_EQ(head.Header("content-length"), std::to_string(content.size()));
  EXPECT_EQ(head.Header("x-amz-meta-sha256"), digest.sha256);
  // The range straddles the first seam: two bytes from the end of part 1 and two from the start of
  // part 2.
  EXPECT_EQ(client_->GetObject("big", part - 2, 4).body, content.substr(part - 2, 4));

  std::string abandoned;
  ASSERT_TRUE(client_->CreateMultipart("gone", {}, &abandoned).Ok());
  EXPECT_TRUE(client_->AbortMultipart("gone", abandoned).Ok());
  EXPECT_EQ(client_->HeadObject("gone").outcome, S3Outcome::kNotFound);
}

TEST_F(S3ClientTest, ListingsGoThroughEveryPageBelowThePrefix) {
  // Two entries a page spread the three matching objects and the four matching uploads over
  // several pages.
  client_->SetPageSize(2);
  // A prefix is plain text and no folder: "a/k" matches itself, "a/k/1" and "a/k2", but not "a/l".
  for (const char* key : {"a/k", "a/k/1", "a/k2", "a/l", "b/k"})
    ASSERT_TRUE(client_->PutText(key, key).Ok());
  S3Listing listing;
  ASSERT_TRUE(client_->List("a/k", "", &listing).Ok());
  std::vector<std::string> keys;
  for (const S3Object& object : listing.objects) keys.push_back(object.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a/k", "a/k/1", "a/k2"}));

  std::vector<S3Upload> begun;
  // Three uploads share one key, so a page of two ends between them and the key alone cannot say
  // where the next page starts.
  for (const char* key : {"a/k", "a/k", "a/k", "a/k2", "a/l", "b/k"}) {
    S3Upload upload{key, ""};
    ASSERT_TRUE(client_->CreateMultipart(key, {}, &upload.uploadId).Ok());
    begun.push_back(upload);
  }
  std::vector<S3Upload> uploads;
  ASSERT_TRUE(client_->ListUploads("a/k", &uploads).Ok());
  std::set<std::pair<std::string, std::string>> listed;
  for (const S3Upload& upload : uploads) listed.insert({upload.key, upload.uploadId});
  // The set would hide an upload listed twice; the vector's size does not.
  EXPECT_EQ(uploads.size(), 4u);
  std::set<std::pair<std::string, std::string>> expected;
  for (std::size_t i = 0; i < 4; ++i) expected.insert({begun[i].key, begun[i].uploadId});
  EXPECT_EQ(listed, expected);
  for (const S3Upload& upload : begun)
    EXPECT_TRUE(client_->AbortMultipart(upload.key, upload.uploadId).Ok()) << upload.key;
  // uploads still holds the four from before, so an empty result also needs ListUploads to drop
  // old entries.
  ASSERT_TRUE(client_->ListUploads("", &uploads).Ok());
  EXPECT_TRUE(uploads.empty());
}

TEST_F(S3ClientTest, RefusalsAreToldApart) {
  S3Endpoint wrongSecret = endpoint_;
  wrongSecret.key.secretKey = "not-the-secret";
  // A wrong secret and an unknown key id must both end as kCredentials, and trying again cannot
  // help.
  const S3Result badSecret = S3Client(wrongSecret).CheckBucket();
  EXPECT_EQ(badSecret.outcome, S3Outcome::kCredentials) << badSecret.Describe();
  EXPECT_FALSE(badSecret.Retryable());

  S3Endpoint unknownKey = endpoint_;
  unknownKey.key.accessKeyId = "nobody";
  EXPECT_EQ(S3Client(unknownKey).CheckBucket().outcome, S3Outcome::kCredentials);

  S3Endpoint noBucket = endpoint_;
  noBucket.bucket = testing::FreshBucketName("never-made");
  const S3Result missing = S3Client(noBucket).CheckBucket();
  EXPECT_EQ(missing.outcome, S3Outcome::kNoBucket) << missing.Describe();
  EXPECT_NE(missing.Describe().find("NoSuchBucket"), std::string::npos);

  S3Endpoint closed = endpoint_;
  // Nothing is expected to listen on port 1 of the loopback, so the connection is refused and
  // there is no HTTP status to judge by.
  closed.url = "http://127.0.0.1:1";
  const S3Result refused = S3Client(closed).CheckBucket();
  EXPECT_EQ(refused.outcome, S3Outcome::kNetwork);
  EXPECT_TRUE(refused.Retryable());
}

}  // namespace
}  // namespace offsite
