/*
 * Talks to an S3 store through libcurl. Each operation fills a Request, and Perform signs it,
 * sends it and sorts the answer into an outcome; the listings and some multipart calls then read
 * the answer's XML and can still turn a success into a failure. Perform works on the client's
 * single curl handle, so a client serves one thread at a time, and Twin makes another with the
 * same settings for a further thread. Timeouts, limits and the cancel flag are taken up as a
 * request starts, so they are to be set before it.
 */
#include "offsite/s3_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <pugixml.hpp>
#include <set>

#include "offsite/digest.h"
#include "platform/bounded_body.h"
#include "platform/text.h"

namespace offsite {

namespace {

// What a request is signed with unless it carries a body; the calls that send one put its own hash
// here instead.
const char kEmptySha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// A refusal with the clocks further apart than this is put down to them
// (the store allows 15 minutes).
constexpr long long kSkewSeconds = 300;

// The time is UTC, as the signature needs. gmtime_r fills a tm of our own, where gmtime would
// share one among the threads of several clients.
std::string AmzDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// "http://host:port/base" -> "host:port"
std::string HostOf(const std::string& url) {
  // Without a scheme the text is taken from its start; without a path the next find gives npos and
  // the rest is kept whole.
  std::string rest = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
  return rest.substr(0, rest.find('/'));
}

// Perform puts "/" and the bucket behind the url, so a slash left at its end would be doubled.
std::string TrimSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string Unquote(std::string text) {
  // The length check keeps a lone quote as it is, since that one character is both front and back.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  return text;
}

// Codes that blame the key or its signature, as against AccessDenied, where the key is known but
// may not do this.
bool CredentialsCode(const std::string& code) {
  return code == "InvalidAccessKeyId" || code == "SignatureDoesNotMatch" ||
         code == "InvalidToken" || code == "ExpiredToken";
}

// A listing page's document below root; anything else makes the request
// fail (a portal's page is no empty bucket).
bool ReadListing(S3Result* result, pugi::xml_document* document, const char* root) {
  if (document->load_string(result->body.c_str()) && document->child(root)) return true;
  result->outcome = S3Outcome::kRejected;
  result->code = "unreadable listing";
  result->message = std::string("the answer is no ") + root;
  return false;
}

// A listing page that moves on to where it was before would go round for
// ever: seen holds every position asked so far.
bool ListingAdvances(S3Result* result, std::set<std::string>* seen, const std::string& next,
                     int pages, int pageLimit) {
  // pages counts from 1 and includes the page just read. With a limit of 3, a third page that is
  // the last one is fine, but one that promises a fourth fails here.
  if (pages >= pageLimit) {
    result->outcome = S3Outcome::kRejected;
    result->code = "endless listing";
    result->message = "more than " + std::to_string(pageLimit) + " pages";
    return false;
  }
  // insert reports false for a position already held, which also catches a circle over several
  // pages.
  if (seen->insert(next).second) return true;
  result->outcome = S3Outcome::kRejected;
  result->code = "repeating listing";
  result->message = "the store's listing does not advance";
  return false;
}

// ahead is the host's time minus the store's: 420 gives "420 s ahead of", -420 gives "420 s
// behind".
std::string ClockSkewText(long long ahead) {
  return "the host's clock is " + std::to_string(std::llabs(ahead)) + " s " +
         (ahead > 0 ? "ahead of" : "behind") + " the store's";
}

// Bytes moved, for the cancel flag and the wait report.
struct Progress {
  // May be null, when nothing can cancel the transfer.
  const std::atomic<bool>* cancel = nullptr;
  const S3WaitReport* report = nullptr;
  std::string what;
  long noticeSeconds = 0;
  // No real total is negative, so the first update counts as movement and starts the clock.
  curl_off_t moved = -1;
  std::chrono::steady_clock::time_point since;
  // True from the report that a wait began until the one that it ended, so that the two come in
  // pairs.
  bool waiting = false;

  // Called by curl over and over during a transfer. With noticeSeconds 5 and a total that stands
  // still from second 10, the wait is reported once at about second 15, and its end at the first
  // update with another total.
  int Update(curl_off_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (total != moved) {
      moved = total;
      since = now;
      // waiting is set only where there is a report to call, so it needs no check here.
      if (waiting) {
        waiting = false;
        (*report)(what, false);
      }
    } else if (!waiting && report && *report &&
               now - since >= std::chrono::seconds(noticeSeconds)) {
      waiting = true;
      (*report)(what, true);
    }
    // Anything but 0 makes curl break off the transfer, which Perform then gives as kNetwork.
    return cancel && cancel->load() ? 1 : 0;
  }
};

}  // namespace

// One request, for one call of Perform: sent moves on as the body is read and is not set back.
struct S3Client::Request {
  std::string method = "GET";
  std::string key;  // empty for the bucket itself
  std::map<std::string, std::string> query;
  // Header names are written in lower case, and the map keeps them sorted, as the signature's
  // canonical form wants them.
  std::map<std::string, std::string> headers;
  std::string payloadSha256 = kEmptySha256;
  // The body: text, or bytes held by the caller.
  std::string text;
  // Only a view: the caller's memory has to stay until Perform returns. When empty, Perform points
  // it at text.
  std::string_view bytes;
  std::uint64_t sent = 0;
  std::size_t bodyLimit = S3Client::kMaxBodyBytes;
  std::string what;  // for the wait report: "PUT key part 3"
  S3Result* result = nullptr;
};

// The outcomes that may change with time alone. Refused credentials, a denial or a missing bucket
// would only be refused again.
bool S3Result::Retryable() const {
  return outcome == S3Outcome::kNetwork || outcome == S3Outcome::kThrottled ||
         outcome == S3Outcome::kServerError || outcome == S3Outcome::kClockSkew;
}

std::string S3Result::Describe() const {
  // Without an answer there is no HTTP status worth showing.
  if (outcome == S3Outcome::kNetwork) return "no answer: " + code;
  std::string text = std::to_string(status);
  if (!code.empty()) text += " " + code;
  if (!message.empty()) text += ": " + message;
  return text;
}

// The name is compared exactly, and the callers ask in lower case. A header that is missing gives
// the same empty text as one without a value.
std::string S3Result::Header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : Unquote(it->second);
}

S3Client::S3Client(S3Endpoint endpoint) : endpoint_(std::move(endpoint)) {
  endpoint_.url = TrimSlash(endpoint_.url);
  // The signature names a region, so there has to be one.
  if (endpoint_.key.region.empty()) endpoint_.key.region = "us-east-1";
  // curl's global start is not thread-safe: once, before the first handle.
  static std::once_flag started;
  std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // May give null, which Perform checks before each request.
  curl_ = curl_easy_init();
}

S3Client::~S3Client() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

// The twin has a curl handle of its own but the same cancel flag, so setting that flag stops them
// all. The wait report is copied too and may then be called from several threads. The send limit
// is taken over whole; dividing it is the caller's part.
std::unique_ptr<S3Client> S3Client::Twin() const {
  auto twin = std::make_unique<S3Client>(endpoint_);
  twin->SetTimeouts(timeouts_);
  twin->SetWaitReport(waitReport_);
  twin->SetCancel(cancel_);
  twin->SetSendLimit(sendLimit_);
  twin->SetPageSize(pageSize_);
  twin->SetPageLimit(pageLimit_);
  return twin;
}

// The result is decided in a fixed order, and the first match counts: a body over its limit, a
// curl error, a 2xx status, then the kinds of refusal.
S3Result S3Client::Perform(Request& request) {
  S3Result result;
  request.result = &result;
  CURL* curl = static_cast<CURL*>(curl_);
  if (!curl) {
    result.code = "curl could not start";
    return result;
  }
  // Clears the options of the request before, such as a HEAD's NOBODY or pointers to objects that
  // are gone, but keeps the open connection for use again.
  curl_easy_reset(curl);

  // The bucket goes into the path and not into the host name, so any endpoint address will do.
  std::string path = "/" + endpoint_.bucket;
  if (!request.key.empty()) path += "/" + request.key;
  RequestToSign sign;
  sign.method = request.method;
  sign.path = path;
  sign.query = request.query;
  sign.headers = request.headers;
  sign.headers["host"] = HostOf(endpoint_.url);
  sign.headers["x-amz-date"] = AmzDateNow();
  sign.headers["x-amz-content-sha256"] = request.payloadSha256;
  sign.payloadSha256 = request.payloadSha256;
  // Copied from the header and not read from the clock again, since a second reading could fall
  // into the next second and spoil the signature.
  sign.amzDate = sign.headers["x-amz-date"];

  std::string url = endpoint_.url + UriEncode(path, true);
  // The query is sent in the same canonical form that is signed.
  const std::string query = CanonicalQuery(request.query);
  if (!query.empty()) url += "?" + query;

  // Every signed header is also sent with the same value, host included, or the store would
  // compute another signature.
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : sign.headers)
    headers = curl_slist_append(headers, (name + ": ").append(value).c_str());
  headers =
      curl_slist_append(headers, ("Authorization: " + Authorization(sign, endpoint_.key)).c_str());
  // An empty Expect removes curl's own "100-continue", which would hold a body back until the
  // store answers.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Keeps curl from using signals for its timeouts, which does not go with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeouts_.connectSeconds);
  // No cap on the whole transfer: a large part on a slow link may take long.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, timeouts_.lowSpeedBytes);
  // A transfer slower than the limit for this long ends with CURLE_OPERATION_TIMEDOUT, told apart
  // from a failed connect further down.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeouts_.lowSpeedSeconds);
  // Starts empty, so that it shows afterwards whether curl had details to give. Like progress and
  // body it must last until the transfer ends.
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  // Only the endpoint's own scheme; no redirects to elsewhere.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  Progress progress;
  progress.cancel = cancel_;
  progress.report = &waitReport_;
  progress.what = request.what.empty() ? request.method + " " + path : request.what;
  progress.noticeSeconds = timeouts_.waitNoticeSeconds;
  progress.since = std::chrono::steady_clock::now();
  // Progress calls are off by default; without this neither the cancel flag nor the wait report
  // would work.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
  // The plus turns the lambda into a plain function pointer, which a variadic function like
  // curl_easy_setopt needs. Bytes down and up are added, so movement either way ends a wait.
  curl_easy_setopt(
      curl, CURLOPT_XFERINFOFUNCTION,
      +[](void* data, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) -> int {
        return static_cast<Progress*>(data)->Update(down + up);
      });
  if (sendLimit_ > 0)
    curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(sendLimit_));

  const bool hasBody = request.method == "PUT" || request.method == "POST";
  if (request.bytes.empty()) request.bytes = request.text;
  if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (hasBody) {
    // UPLOAD alone would mean PUT; CUSTOMREQUEST below lets a POST take its body through the same
    // read callback.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    // With the size known, curl sends a Content-Length and not a chunked body.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.bytes.size()));
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(curl, CURLOPT_READDATA, &request);
    curl_easy_setopt(
        curl, CURLOPT_READFUNCTION,
        +[](char* buffer, size_t size, size_t count, void* data) -> size_t {
          auto* r = static_cast<Request*>(data);
          // Gives what is left when that is less than the room. With 524288 bytes of room each
          // time, a body of 700000 goes as 524288, then 175712, then 0, which tells curl it is
          // complete.
          const std::uint64_t want =
              std::min<std::uint64_t>(size * count, r->bytes.size() - r->sent);
          std::copy_n(r->bytes.data() + r->sent, want, buffer);
          r->sent += want;
          return static_cast<size_t>(want);
        });
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  platform::BoundedBody body(request.bodyLimit);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &platform::BoundedBody::CurlWrite);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION,
      +[](char* data, size_t size, size_t count, void* map) -> size_t {
        // A line that holds no field is passed over, and a name that comes again replaces the
        // earlier value.
        if (auto field = platform::SplitHeaderLine(std::string_view(data, size * count)))
          (*static_cast<std::map<std::string, std::string>*>(map))[field->name] = field->value;
        // Any other count would make curl abort the transfer.
        return size * count;
      });

  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  // A transfer that ends in the middle of a wait still gets its closing report.
  if (progress.waiting) waitReport_(progress.what, false);
  result.body = std::move(body.Text());
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  // Checked before curl's own code, so that a body over its limit is named as such even if curl
  // reports an error as well.
  if (body.Exceeded()) {
    result.outcome = S3Outcome::kServerError;
    result.code = body.Problem();
    return result;
  }
  if (code != CURLE_OK) {
    curl_off_t connected = 0;
    // Above 0 only once the connection stood and the transfer could begin, so a timeout then is a
    // stall and not a failed connect.
    curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &connected);
    result.outcome = S3Outcome::kNetwork;
    if (code == CURLE_OPERATION_TIMEDOUT && connected > 0) {
      result.code = "the store stalled: fewer than " + std::to_string(timeouts_.lowSpeedBytes) +
                    " bytes a second for " + std::to_string(timeouts_.lowSpeedSeconds) + " s";
    } else {
      result.code = errorText[0] ? errorText : curl_easy_strerror(code);
    }
    return result;
  }
  if (const auto date = result.headers.find("date"); date != result.headers.end()) {
    const std::time_t stores = curl_getdate(date->second.c_str(), nullptr);
    // curl_getdate gives -1 for a date it cannot read; the difference then stays as it was.
    if (stores > 0) result.clockAheadSeconds = static_cast<long long>(std::time(nullptr) - stores);
  }
  if (result.status >= 200 && result.status < 300) {
    result.outcome = S3Outcome::kOk;
    return result;
  }
  pugi::xml_document document;
  if (!result.body.empty() && document.load_string(result.body.c_str())) {
    // A missing element gives an empty text, so a body that is other XML leaves code empty.
    result.code = document.child("Error").child_value("Code");
    result.message = document.child("Error").child_value("Message");
  }
  // The order matters from here on. 503 has to come before the other 5xx, and clocks before the
  // denials: a 403 with the clocks 420 s apart is put down to them, one with 120 s is judged by
  // its code.
  if (result.status == 503 || result.status == 429 || result.code == "SlowDown") {
    result.outcome = S3Outcome::kThrottled;
  } else if (result.status >= 500) {
    result.outcome = S3Outcome::kServerError;
  } else if (result.code == "RequestTimeTooSkewed" ||
             (result.status == 403 && std::llabs(result.clockAheadSeconds) > kSkewSeconds)) {
    // A refused HEAD has no body to say so: the clocks tell.
    result.outcome = S3Outcome::kClockSkew;
    // Without the store's date the difference is not known, so none is told.
    if (result.headers.count("date") != 0) {
      const std::string skew = ClockSkewText(result.clockAheadSeconds);
      result.message = result.message.empty() ? skew : result.message + " (" + skew + ")";
    }
  } else if (result.code == "AccessDenied") {
    result.outcome = S3Outcome::kDenied;
  } else if (CredentialsCode(result.code) || (result.status == 403 && result.code.empty())) {
    // A 403 without any code, as a HEAD gets it, is taken for a credentials problem once the
    // clocks are ruled out.
    result.outcome = S3Outcome::kCredentials;
  } else if (result.code == "NoSuchBucket") {
    // Asked before the plain 404, which is also the status a missing bucket comes with.
    result.outcome = S3Outcome::kNoBucket;
  } else if (result.status == 404) {
    result.outcome = S3Outcome::kNotFound;
  } else {
    result.outcome = S3Outcome::kRejected;
  }
  return result;
}

S3Result S3Client::CreateBucket() {
  Request request;
  // Without a key the request goes to the bucket itself, so this PUT creates it.
  request.method = "PUT";
  return Perform(request);
}

S3Result S3Client::CheckBucket() {
  Request request;
  // Listing at most one key tests address, credentials and bucket in one small answer, and an
  // empty bucket passes too.
  request.query = {{"list-type", "2"}, {"max-keys", "1"}};
  return Perform(request);
}

S3Result S3Client::PutObject(const std::string& key, std::string_view body,
                             const std::string& sha256,
                             const std::map<std::string, std::string>& metadata) {
  Request request;
  request.method = "PUT";
  request.key = key;
  for (const auto& [name, value] : metadata) request.headers["x-amz-meta-" + name] = value;
  // The caller's hash is signed as given and not computed again here.
  request.payloadSha256 = sha256;
  request.bytes = body;
  return Perform(request);
}

S3Result S3Client::PutText(const std::string& key, const std::string& text) {
  Request request;
  request.method = "PUT";
  request.key = key;
  request.text = text;
  request.payloadSha256 = Sha256Hex(text);
  return Perform(request);
}

S3Result S3Client::HeadObject(const std::string& key) {
  Request request;
  request.method = "HEAD";
  request.key = key;
  return Perform(request);
}

S3Result S3Client::GetObject(const std::string& key, std::uint64_t offset, std::uint64_t length) {
  Request request;
  request.key = key;
  // The limit also catches a store that ignores the range and sends the whole object.
  if (length > 0) request.bodyLimit = length;
  if (offset > 0 || length > 0) {
    // Both ends are inclusive: offset 100 with length 50 asks for "bytes=100-149", with length 0
    // for "bytes=100-", to the end. With both 0 no range is sent.
    request.headers["range"] = "bytes=" + std::to_string(offset) + "-" +
                               (length > 0 ? std::to_string(offset + length - 1) : std::string());
  }
  return Perform(request);
}

S3Result S3Client::DeleteObject(const std::string& key) {
  Request request;
  request.method = "DELETE";
  request.key = key;
  return Perform(request);
}

S3Result S3Client::List(const std::string& prefix, const std::string& delimiter,
                        S3Listing* listing) {
  *listing = S3Listing();
  // Empty for the first page, then where the next one begins. When a later page fails, listing
  // still holds what the pages before it gave, so the result has to be checked first.
  std::string token;
  std::set<std::string> seen;
  for (int pages = 1;; ++pages) {
    Request request;
    request.query = {{"list-type", "2"}, {"prefix", prefix}};
    if (!delimiter.empty()) request.query["delimiter"] = delimiter;
    if (pageSize_ > 0) request.query["max-keys"] = std::to_string(pageSize_);
    if (!token.empty()) request.query["continuation-token"] = token;
    S3Result result = Perform(request);
    pugi::xml_document document;
    if (!result.Ok() || !ReadListing(&result, &document, "ListBucketResult")) return result;
    const pugi::xml_node root = document.child("ListBucketResult");
    for (const pugi::xml_node item : root.children("Contents")) {
      S3Object object;
      object.key = item.child_value("Key");
      object.size = std::strtoull(item.child_value("Size"), nullptr, 10);
      object.etag = Unquote(item.child_value("ETag"));
      listing->objects.push_back(object);
    }
    for (const pugi::xml_node item : root.children("CommonPrefixes"))
      listing->prefixes.push_back(item.child_value("Prefix"));
    token = root.child_value("NextContinuationToken");
    if (std::string(root.child_value("IsTruncated")) != "true" || token.empty()) return result;
    if (!ListingAdvances(&result, &seen, token, pages, pageLimit_)) return result;
  }
}

S3Result S3Client::CreateMultipart(const std::string& key,
                                   const std::map<std::string, std::string>& metadata,
                                   std::string* uploadId) {
  Request request;
  request.method = "POST";
  request.key = key;
  request.query = {{"uploads", ""}};
  for (const auto& [name, value] : metadata) request.headers["x-amz-meta-" + name] = value;
  S3Result result = Perform(request);
  if (!result.Ok()) return result;
  pugi::xml_document document;
  // An unreadable answer leaves the document empty and so the id too, which the check below turns
  // into a failure.
  document.load_string(result.body.c_str());
  *uploadId = document.child("InitiateMultipartUploadResult").child_value("UploadId");
  if (uploadId->empty()) {
    result.outcome = S3Outcome::kRejected;
    result.code = "no upload id in the answer";
  }
  return result;
}

S3Result S3Client::UploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                              std::string_view body, const std::string& sha256, std::string* etag) {
  Request request;
  request.method = "PUT";
  request.key = key;
  request.query = {{"partNumber", std::to_string(partNumber)}, {"uploadId", uploadId}};
  request.what = "PUT " + key + " part " + std::to_string(partNumber);
  request.payloadSha256 = sha256;
  // body is not copied, so the caller must leave it alone until this returns.
  request.bytes = body;
  S3Result result = Perform(request);
  *etag = result.Header("etag");
  return result;
}

S3Result S3Client::CompleteMultipart(const std::string& key, const std::string& uploadId,
                                     const std::vector<std::string>& etags) {
  Request request;
  request.method = "POST";
  request.key = key;
  request.query = {{"uploadId", uploadId}};
  request.text = "<CompleteMultipartUpload>";
  for (std::size_t i = 0; i < etags.size(); ++i) {
    // Part numbers follow from the position, so etags must be in part order without gaps. The
    // quotes that Header took off are put back.
    request.text += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>\"" +
                    etags[i] + "\"</ETag></Part>";
  }
  request.text += "</CompleteMultipartUpload>";
  // Only now is the text complete; a hash taken earlier would not match the body.
  request.payloadSha256 = Sha256Hex(request.text);
  S3Result result = Perform(request);
  // A completion can fail inside a 200 answer.
  if (result.Ok() && result.body.find("<Error>") != std::string::npos) {
    pugi::xml_document document;
    document.load_string(result.body.c_str());
    result.code = document.child("Error").child_value("Code");
    result.message = document.child("Error").child_value("Message");
    // This outcome makes the result Retryable although its status stays 200.
    result.outcome = S3Outcome::kServerError;
  }
  return result;
}

S3Result S3Client::AbortMultipart(const std::string& key, const std::string& uploadId) {
  Request request;
  request.method = "DELETE";
  request.key = key;
  // The id is what limits this DELETE to the upload; without it the object under the key would be
  // deleted.
  request.query = {{"uploadId", uploadId}};
  return Perform(request);
}

S3Result S3Client::ListUploads(const std::string& prefix, std::vector<S3Upload>* uploads) {
  uploads->clear();
  // One key can have several uploads begun, so a position in this listing takes both a key and an
  // upload id.
  std::string keyMarker;
  std::string idMarker;
  std::set<std::string> seen;
  for (int pages = 1;; ++pages) {
    Request request;
    request.query = {{"uploads", ""}, {"prefix", prefix}};
    if (pageSize_ > 0) request.query["max-uploads"] = std::to_string(pageSize_);
    if (!keyMarker.empty()) request.query["key-marker"] = keyMarker;
    if (!idMarker.empty()) request.query["upload-id-marker"] = idMarker;
    S3Result result = Perform(request);
    pugi::xml_document document;
    if (!result.Ok() || !ReadListing(&result, &document, "ListMultipartUploadsResult"))
      return result;
    const pugi::xml_node root = document.child("ListMultipartUploadsResult");
    for (const pugi::xml_node item : root.children("Upload"))
      uploads->push_back({item.child_value("Key"), item.child_value("UploadId")});
    const std::string nextKey = root.child_value("NextKeyMarker");
    const std::string nextId = root.child_value("NextUploadIdMarker");
    if (std::string(root.child_value("IsTruncated")) != "true" || nextKey.empty()) return result;
    std::string position = nextKey;
    // The line break keeps pairs apart that would otherwise read the same, such as "ab" with "c"
    // and "a" with "bc".
    position.append(1, '\n').append(nextId);
    if (!ListingAdvances(&result, &seen, position, pages, pageLimit_)) return result;
    keyMarker = nextKey;
    idMarker = nextId;
  }
}

}  // namespace offsite
