// The client against a store that misbehaves: the fault proxy between it
// and the test cluster repeats listing positions, sends bodies without end
// or answers that are no listing, stalls, refuses with its clock far off,
// or denies a part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "offsite/digest.h"
#include "offsite/s3_client.h"
#include "offsite/testing/ceph_test.h"
#include "offsite/testing/fault_proxy.h"
#include "platform/sync.h"

namespace offsite {
namespace {

using testing::Fault;
using testing::FaultProxy;

// Sets up a store reached through a fault proxy, with one object, "host-a/k", already in place.
// Tests switch a fault on for a number of answers and then call the client as usual.
class S3FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OFFSITE_NEED_CEPH();
    S3Endpoint direct;
    ASSERT_TRUE(testing::CephEndpoint(testing::FreshBucketName("faults"), &direct));
    // The bucket is made straight at the store; from then on only the URL differs, so bucket and
    // keys stay valid through the proxy.
    ASSERT_TRUE(S3Client(direct).CreateBucket().Ok());
    proxy_ = std::make_unique<FaultProxy>(direct.url);
    ASSERT_FALSE(proxy_->Url().empty());
    S3Endpoint spoilt = direct;
    spoilt.url = proxy_->Url();
    client_ = std::make_unique<S3Client>(spoilt);
    // These seven bytes are what later tests read back with length 7.
    ASSERT_TRUE(client_->PutText("host-a/k", "content").Ok());
  }

  std::unique_ptr<FaultProxy> proxy_;
  // Declared after proxy_ and so destroyed before it: the client's kept connection closes while
  // the proxy still stands.
  std::unique_ptr<S3Client> client_;
};

// This and ListUploads share one signature, so that a table of cases can hold either as a plain
// function pointer.
S3Result ListObjects(S3Client& client) {
  S3Listing listing;
  return client.List("host-a/", "", &listing);
}

S3Result ListUploads(S3Client& client) {
  std::vector<S3Upload> uploads;
  return client.ListUploads("host-a/", &uploads);
}

// Positions seen before end a listing as "repeating listing"; positions that are new each time can
// be stopped only by the page limit, as "endless listing".
TEST_F(S3FaultsTest, AListingThatDoesNotAdvanceFails) {
  struct Case {
    Fault fault;
    S3Result (*list)(S3Client&);
    const char* code;
  };
  // Must stay below the 200 spoilt answers allowed further down, or the listing could end by
  // itself before the limit is reached.
  const int pageLimit = 40;
  client_->SetPageLimit(pageLimit);
  for (const Case& c : std::vector<Case>{
           {Fault::kRepeatedToken, &ListObjects, "repeating listing"},
           {Fault::kAlternatingMarkers, &ListUploads, "repeating listing"},
           {Fault::kEndlessTokens, &ListObjects, "endless listing"},
       }) {
    // Past these pages the proxy lets the listing end, should the client
    // not stop it.
    proxy_->SetFault(c.fault, 200);
    // The proxy's count runs on across the cases, so each case looks at the difference.
    const int before = proxy_->Spoilt();
    const S3Result result = c.list(*client_);
    EXPECT_FALSE(result.Ok()) << c.code;
    EXPECT_EQ(result.code, c.code) << result.Describe();
    EXPECT_LE(proxy_->Spoilt() - before, pageLimit) << c.code;
  }
  proxy_->SetFault(Fault::kNone);
  EXPECT_TRUE(ListObjects(*client_).Ok());
}

// The limit follows the call: 7 bytes for a range of 7, but kMaxBodyBytes, 4 << 20 = 4194304, for
// a listing or a read with length 0. The expected texts spell the numbers out, so a new limit
// needs new texts.
TEST_F(S3FaultsTest, AnAnswerTooLargeOrNoListingEndsWithAClearError) {
  struct Case {
    Fault fault;
    std::function<S3Result()> call;
    std::size_t kept;  // body bytes kept at most
    const char* code;
  };
  for (const Case& c : std::vector<Case>{
           {Fault::kHugeBody, [&] { return ListObjects(*client_); }, S3Client::kMaxBodyBytes,
            "the answer is larger than 4194304 bytes"},
           {Fault::kHugeBody, [&] { return client_->GetObject("host-a/k", 0, 7); }, 7,
            "the answer is larger than 7 bytes"},
           {Fault::kHugeBody, [&] { return client_->GetObject("host-a/k", 0, 0); },
            S3Client::kMaxBodyBytes, "the answer is larger than 4194304 bytes"},
           {Fault::kNotAListing, [&] { return ListObjects(*client_); }, 1000, "unreadable listing"},
       }) {
    // One spoilt answer is spent by the case's own request, so the next case starts afresh and the
    // last read below gets the true content.
    proxy_->SetFault(c.fault, 1);
    const S3Result result = c.call();
    EXPECT_FALSE(result.Ok()) << c.code;
    EXPECT_EQ(result.code, c.code) << result.Describe();
    EXPECT_LE(result.body.size(), c.kept) << c.code;
  }
  EXPECT_EQ(client_->GetObject("host-a/k", 0, 7).body, "content");
}

TEST_F(S3FaultsTest, AStalledStoreIsNamedAndReportedWhileASlowTransferCompletes) {
  // The notice after one second comes before the stall limit of two, so the wait is reported while
  // the request still runs. lowSpeedBytes keeps its default of 1024.
  client_->SetTimeouts({.connectSeconds = 5, .lowSpeedSeconds = 2, .waitNoticeSeconds = 1});
  platform::Mutex mutex;
  std::vector<std::pair<std::string, bool>> reports;
  // The report refers to locals of this test while client_ lives on in the fixture, so no request
  // may be made once the body has ended.
  client_->SetWaitReport([&](const std::string& request, bool waiting) {
    platform::LockGuard guard(mutex);
    reports.emplace_back(request, waiting);
  });
  proxy_->SetFault(Fault::kStall, 1);
  const S3Result stalled = client_->HeadObject("host-a/k");
  EXPECT_EQ(stalled.outcome, S3Outcome::kNetwork);
  EXPECT_NE(stalled.code.find("stalled"), std::string::npos) << stalled.Describe();
  {
    // The guard's scope closes before the next request, whose reports would take the same mutex on
    // this thread.
    platform::LockGuard guard(mutex);
    // Exactly two reports: one as the wait begins, one as the request ends.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].first.find("HEAD"), std::string::npos) << reports[0].first;
    EXPECT_TRUE(reports[0].second);
    EXPECT_FALSE(reports[1].second);
  }

  // Slow, but moving all the time: no limit on the whole transfer.
  std::string content(768 << 10, 'v');
  // 768 KiB at 256 KiB a second takes about three seconds, longer than lowSpeedSeconds, yet far
  // above 1024 bytes a second.
  client_->SetSendLimit(256 << 10);
  const S3Result slow = client_->PutObject("host-a/slow", content, Sha256Hex(content), {});
  EXPECT_TRUE(slow.Ok()) << slow.Describe();
}

TEST_F(S3FaultsTest, RefusalsNameTheClockOrTheDeniedRequest) {
  const std::string part(1000, 'p');
  std::string uploadId;
  // Begun before any fault is set, so the denied part belongs to a real upload, which is aborted
  // at the end.
  ASSERT_TRUE(client_->CreateMultipart("host-a/big", {}, &uploadId).Ok());
  struct Case {
    Fault fault;
    std::function<S3Result()> call;
    S3Outcome outcome;
  };
  for (const Case& c : std::vector<Case>{
           // A HEAD's refusal has no body: only the clocks can tell.
           {Fault::kSkewedDate, [&] { return client_->HeadObject("host-a/k"); },
            S3Outcome::kClockSkew},
           {Fault::kSkewedDate, [&] { return client_->CheckBucket(); }, S3Outcome::kClockSkew},
           {Fault::kDeniedParts,
            [&] {
              std::string etag;
              return client_->UploadPart("host-a/big", uploadId, 1, part, Sha256Hex(part), &etag);
            },
            S3Outcome::kDenied},
       }) {
    proxy_->SetFault(c.fault, 1);
    const S3Result result = c.call();
    EXPECT_EQ(result.outcome, c.outcome) << result.Describe();
    // The measured difference must match the proxy's skew within five seconds. A wrong clock can
    // be put right, so this refusal is retryable, unlike one for bad keys.
    if (c.fault == Fault::kSkewedDate) {
      EXPECT_NEAR(static_cast<double>(result.clockAheadSeconds), FaultProxy::kSkewSeconds, 5);
      EXPECT_TRUE(result.Retryable());
    }
  }
  // A true answer must bring the difference back near zero, so it belongs to each result and is
  // not carried over. It is negative when the clock is behind, hence llabs.
  const S3Result head = client_->HeadObject("host-a/k");
  EXPECT_TRUE(head.Ok());
  EXPECT_LT(std::llabs(head.clockAheadSeconds), 5);
  EXPECT_TRUE(client_->AbortMultipart("host-a/big", uploadId).Ok());
}

}  // namespace
}  // namespace offsite
