// A small client of the S3 API over libcurl: path-style addressing, every
// request signed (sigv4.h) with the payload's SHA-256, which the store checks
// against what it received. One client serves one thread at a time and
// keeps its connection between requests. Every answer's body is kept up to
// a limit (an object read: the range asked), every listing up to a number
// of pages and only while its pages move on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "offsite/sigv4.h"

namespace offsite {

struct S3Endpoint {
  std::string url;  // "http://127.0.0.1:7480", no trailing slash needed
  std::string bucket;
  SigningKey key;
};

// How a request ended, as the upload worker must tell them apart.
enum class S3Outcome {
  kOk,
  kNetwork,      // no answer: refused, reset, timed out
  kThrottled,    // 503 SlowDown, 429
  kServerError,  // other 5xx
  kCredentials,  // refused keys or signature
  kClockSkew,    // refused: the host's clock is far from the store's
  kDenied,       // the keys are good, this request is not allowed (policy, quota)
  kNoBucket,
  kNotFound,  // no such key or upload
  kRejected,  // any other 4xx
};

struct S3Result {
  S3Outcome outcome = S3Outcome::kNetwork;
  long status = 0;
  std::string code;                            // the error document's Code, or curl's error
  std::string message;                         // the error document's Message
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  // Seconds the local clock is ahead of the answer's Date (behind: < 0).
  long long clockAheadSeconds = 0;

  bool Ok() const { return outcome == S3Outcome::kOk; }
  // Worth another try later: the network, throttling or the store's fault.
  bool Retryable() const;
  // One line for a person: "403 InvalidAccessKeyId: ..." or the curl error.
  std::string Describe() const;
  // The header's value, without the quotes an entity tag comes in.
  std::string Header(const std::string& name) const;
};

struct S3Object {
  std::string key;
  std::uint64_t size = 0;
  std::string etag;  // without quotes
};

struct S3Listing {
  std::vector<S3Object> objects;
  std::vector<std::string> prefixes;  // with a delimiter: the common prefixes
};

// A multipart upload begun and neither completed nor aborted.
struct S3Upload {
  std::string key;
  std::string uploadId;
};

// How long a request may wait. A transfer that moves fewer than
// lowSpeedBytes a second for lowSpeedSeconds ends as a network error, so
// that a stalled store is named while a slow but moving large part still
// completes; after waitNoticeSeconds without a byte moved the request is
// reported as waiting.
struct S3Timeouts {
  long connectSeconds = 10;
  long lowSpeedBytes = 1024;
  long lowSpeedSeconds = 60;
  long waitNoticeSeconds = 15;
};

// Told of a request ("PUT key part 3") that waits for the store (waiting)
// and again when it moves on or ends (!waiting); on the request's thread.
using S3WaitReport = std::function<void(const std::string& request, bool waiting)>;

class S3Client {
 public:
  explicit S3Client(S3Endpoint endpoint);
  ~S3Client();
  S3Client(const S3Client&) = delete;
  S3Client& operator=(const S3Client&) = delete;

  const S3Endpoint& Endpoint() const { return endpoint_; }
  // A client of its own (for another thread) with this one's store,
  // timeouts, wait report, cancel flag, send limit and page size and limit.
  std::unique_ptr<S3Client> Twin() const;
  void SetTimeouts(const S3Timeouts& timeouts) { timeouts_ = timeouts; }
  void SetWaitReport(S3WaitReport report) { waitReport_ = std::move(report); }
  // A request under way ends (as a network error) soon after *cancel turns
  // true; null for none.
  void SetCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }
  // Bytes per second a request may send at most; 0 for no limit.
  void SetSendLimit(std::uint64_t bytesPerSecond) { sendLimit_ = bytesPerSecond; }
  std::uint64_t SendLimit() const { return sendLimit_; }
  // Entries a listing asks per page at most; 0 for the store's own page.
  void SetPageSize(int entries) { pageSize_ = entries; }
  // Pages a listing asks at most before it fails.
  void SetPageLimit(int pages) { pageLimit_ = pages; }

  // Bytes of an answer's body kept at most (but for a ranged object read).
  static constexpr std::size_t kMaxBodyBytes = 4u << 20;

  S3Result CreateBucket();
  // The bucket exists and these keys may read it.
  S3Result CheckBucket();
  // body as the whole object; sha256 is its hex SHA-256. metadata becomes
  // x-amz-meta-<name>. body is sent from where it lies, without a copy.
  S3Result PutObject(const std::string& key, std::string_view body, const std::string& sha256,
                     const std::map<std::string, std::string>& metadata);
  S3Result PutText(const std::string& key, const std::string& text);
  S3Result HeadObject(const std::string& key);
  // length 0 reads to the end, up to kMaxBodyBytes.
  S3Result GetObject(const std::string& key, std::uint64_t offset, std::uint64_t length);
  S3Result DeleteObject(const std::string& key);
  // Every object below prefix (all pages); with a delimiter, the common
  // prefixes too. A page whose token was seen before fails the listing.
  S3Result List(const std::string& prefix, const std::string& delimiter, S3Listing* listing);

  S3Result CreateMultipart(const std::string& key,
                           const std::map<std::string, std::string>& metadata,
                           std::string* uploadId);
  // *etag: the part's entity tag, without quotes.
  S3Result UploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                      std::string_view body, const std::string& sha256, std::string* etag);
  S3Result CompleteMultipart(const std::string& key, const std::string& uploadId,
                             const std::vector<std::string>& etags);
  S3Result AbortMultipart(const std::string& key, const std::string& uploadId);
  // Every unfinished multipart upload below prefix (all pages); markers seen
  // before fail the listing.
  S3Result ListUploads(const std::string& prefix, std::vector<S3Upload>* uploads);

 private:
  struct Request;
  S3Result Perform(Request& request);

  S3Endpoint endpoint_;
  void* curl_ = nullptr;  // CURL*
  S3Timeouts timeouts_;
  S3WaitReport waitReport_;
  std::uint64_t sendLimit_ = 0;
  int pageSize_ = 0;
  int pageLimit_ = 10000;
  const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace offsite
