#include "offsite/s3_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <pugixml.hpp>

#include "offsite/digest.h"
#include "platform/text.h"

namespace offsite {

namespace {

const char kEmptySha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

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
  std::string rest = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
  return rest.substr(0, rest.find('/'));
}

std::string TrimSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string Unquote(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  return text;
}

bool CredentialsCode(const std::string& code) {
  return code == "InvalidAccessKeyId" || code == "SignatureDoesNotMatch" ||
         code == "AccessDenied" || code == "InvalidToken" || code == "ExpiredToken";
}

// A listing page's document; an unreadable one makes the request fail.
bool ReadListing(S3Result* result, pugi::xml_document* document) {
  if (document->load_string(result->body.c_str())) return true;
  result->outcome = S3Outcome::kRejected;
  result->code = "unreadable listing";
  return false;
}

}  // namespace

struct S3Client::Request {
  std::string method = "GET";
  std::string key;  // empty for the bucket itself
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;
  std::string payloadSha256 = kEmptySha256;
  // The body: text, or length bytes of a file from offset.
  std::string text;
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t sent = 0;
  S3Result* result = nullptr;
};

bool S3Result::Retryable() const {
  return outcome == S3Outcome::kNetwork || outcome == S3Outcome::kThrottled ||
         outcome == S3Outcome::kServerError;
}

std::string S3Result::Describe() const {
  if (outcome == S3Outcome::kNetwork) return "no answer: " + code;
  std::string text = std::to_string(status);
  if (!code.empty()) text += " " + code;
  if (!message.empty()) text += ": " + message;
  return text;
}

std::string S3Result::Header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : Unquote(it->second);
}

S3Client::S3Client(S3Endpoint endpoint) : endpoint_(std::move(endpoint)) {
  endpoint_.url = TrimSlash(endpoint_.url);
  if (endpoint_.key.region.empty()) endpoint_.key.region = "us-east-1";
  // curl's global start is not thread-safe: once, before the first handle.
  static std::once_flag started;
  std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
}

S3Client::~S3Client() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::unique_ptr<S3Client> S3Client::Twin() const {
  auto twin = std::make_unique<S3Client>(endpoint_);
  twin->SetTimeouts(connectSeconds_, transferSeconds_);
  twin->SetCancel(cancel_);
  twin->SetSendLimit(sendLimit_);
  twin->SetPageSize(pageSize_);
  return twin;
}

void S3Client::SetTimeouts(long connectSeconds, long transferSeconds) {
  connectSeconds_ = connectSeconds;
  transferSeconds_ = transferSeconds;
}

S3Result S3Client::Perform(Request& request) {
  S3Result result;
  request.result = &result;
  CURL* curl = static_cast<CURL*>(curl_);
  if (!curl) {
    result.code = "curl could not start";
    return result;
  }
  curl_easy_reset(curl);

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
  sign.amzDate = sign.headers["x-amz-date"];

  std::string url = endpoint_.url + UriEncode(path, true);
  const std::string query = CanonicalQuery(request.query);
  if (!query.empty()) url += "?" + query;

  curl_slist* headers = nullptr;
  for (const auto& [name, value] : sign.headers)
    headers = curl_slist_append(headers, (name + ": ").append(value).c_str());
  headers =
      curl_slist_append(headers, ("Authorization: " + Authorization(sign, endpoint_.key)).c_str());
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectSeconds_);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, transferSeconds_);
  // Only the endpoint's own scheme; no redirects to elsewhere.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  if (cancel_) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel_));
    curl_easy_setopt(
        curl, CURLOPT_XFERINFOFUNCTION,
        +[](void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
          return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
        });
  }
  if (sendLimit_ > 0)
    curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(sendLimit_));

  const bool hasBody = request.method == "PUT" || request.method == "POST";
  if (request.fd < 0) request.length = request.text.size();
  if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (hasBody) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.length));
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(curl, CURLOPT_READDATA, &request);
    curl_easy_setopt(
        curl, CURLOPT_READFUNCTION,
        +[](char* buffer, size_t size, size_t count, void* data) -> size_t {
          auto* r = static_cast<Request*>(data);
          const std::uint64_t want = std::min<std::uint64_t>(size * count, r->length - r->sent);
          if (want == 0) return 0;
          if (r->fd < 0) {
            std::copy_n(r->text.data() + r->sent, want, buffer);
            r->sent += want;
            return want;
          }
          const ssize_t n = pread(r->fd, buffer, want, static_cast<off_t>(r->offset + r->sent));
          if (n <= 0) return CURL_READFUNC_ABORT;  // the file is shorter than it was
          r->sent += static_cast<std::uint64_t>(n);
          return static_cast<size_t>(n);
        });
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION,
      +[](char* data, size_t size, size_t count, void* body) -> size_t {
        static_cast<std::string*>(body)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION,
      +[](char* data, size_t size, size_t count, void* map) -> size_t {
        if (auto field = platform::SplitHeaderLine(std::string_view(data, size * count)))
          (*static_cast<std::map<std::string, std::string>*>(map))[field->name] = field->value;
        return size * count;
      });

  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  if (code != CURLE_OK) {
    result.outcome = S3Outcome::kNetwork;
    result.code = curl_easy_strerror(code);
    return result;
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  if (result.status >= 200 && result.status < 300) {
    result.outcome = S3Outcome::kOk;
    return result;
  }
  pugi::xml_document document;
  if (!result.body.empty() && document.load_string(result.body.c_str())) {
    result.code = document.child("Error").child_value("Code");
    result.message = document.child("Error").child_value("Message");
  }
  if (result.status == 503 || result.status == 429 || result.code == "SlowDown") {
    result.outcome = S3Outcome::kThrottled;
  } else if (result.status >= 500) {
    result.outcome = S3Outcome::kServerError;
  } else if (CredentialsCode(result.code) || (result.status == 403 && result.code.empty())) {
    result.outcome = S3Outcome::kCredentials;
  } else if (result.code == "NoSuchBucket") {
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
  request.method = "PUT";
  return Perform(request);
}

S3Result S3Client::CheckBucket() {
  Request request;
  request.query = {{"list-type", "2"}, {"max-keys", "1"}};
  return Perform(request);
}

S3Result S3Client::PutObject(const std::string& key, const std::string& hostPath,
                             std::uint64_t offset, std::uint64_t length, const std::string& sha256,
                             const std::map<std::string, std::string>& metadata) {
  Request request;
  request.method = "PUT";
  request.key = key;
  for (const auto& [name, value] : metadata) request.headers["x-amz-meta-" + name] = value;
  request.payloadSha256 = sha256;
  request.fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (request.fd < 0) {
    S3Result result;
    result.outcome = S3Outcome::kRejected;
    result.code = "cannot read " + hostPath;
    return result;
  }
  request.offset = offset;
  request.length = length;
  S3Result result = Perform(request);
  close(request.fd);
  return result;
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
  if (offset > 0 || length > 0) {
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
  std::string token;
  while (true) {
    Request request;
    request.query = {{"list-type", "2"}, {"prefix", prefix}};
    if (!delimiter.empty()) request.query["delimiter"] = delimiter;
    if (pageSize_ > 0) request.query["max-keys"] = std::to_string(pageSize_);
    if (!token.empty()) request.query["continuation-token"] = token;
    S3Result result = Perform(request);
    pugi::xml_document document;
    if (!result.Ok() || !ReadListing(&result, &document)) return result;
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
  document.load_string(result.body.c_str());
  *uploadId = document.child("InitiateMultipartUploadResult").child_value("UploadId");
  if (uploadId->empty()) {
    result.outcome = S3Outcome::kRejected;
    result.code = "no upload id in the answer";
  }
  return result;
}

S3Result S3Client::UploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                              const std::string& hostPath, std::uint64_t offset,
                              std::uint64_t length, const std::string& sha256, std::string* etag) {
  Request request;
  request.method = "PUT";
  request.key = key;
  request.query = {{"partNumber", std::to_string(partNumber)}, {"uploadId", uploadId}};
  request.payloadSha256 = sha256;
  request.fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (request.fd < 0) {
    S3Result result;
    result.outcome = S3Outcome::kRejected;
    result.code = "cannot read " + hostPath;
    return result;
  }
  request.offset = offset;
  request.length = length;
  S3Result result = Perform(request);
  close(request.fd);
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
    request.text += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>\"" +
                    etags[i] + "\"</ETag></Part>";
  }
  request.text += "</CompleteMultipartUpload>";
  request.payloadSha256 = Sha256Hex(request.text);
  S3Result result = Perform(request);
  // A completion can fail inside a 200 answer.
  if (result.Ok() && result.body.find("<Error>") != std::string::npos) {
    pugi::xml_document document;
    document.load_string(result.body.c_str());
    result.code = document.child("Error").child_value("Code");
    result.message = document.child("Error").child_value("Message");
    result.outcome = S3Outcome::kServerError;
  }
  return result;
}

S3Result S3Client::AbortMultipart(const std::string& key, const std::string& uploadId) {
  Request request;
  request.method = "DELETE";
  request.key = key;
  request.query = {{"uploadId", uploadId}};
  return Perform(request);
}

S3Result S3Client::ListUploads(const std::string& prefix, std::vector<S3Upload>* uploads) {
  uploads->clear();
  std::string keyMarker;
  std::string idMarker;
  while (true) {
    Request request;
    request.query = {{"uploads", ""}, {"prefix", prefix}};
    if (pageSize_ > 0) request.query["max-uploads"] = std::to_string(pageSize_);
    if (!keyMarker.empty()) request.query["key-marker"] = keyMarker;
    if (!idMarker.empty()) request.query["upload-id-marker"] = idMarker;
    S3Result result = Perform(request);
    pugi::xml_document document;
    if (!result.Ok() || !ReadListing(&result, &document)) return result;
    const pugi::xml_node root = document.child("ListMultipartUploadsResult");
    for (const pugi::xml_node item : root.children("Upload"))
      uploads->push_back({item.child_value("Key"), item.child_value("UploadId")});
    const std::string nextKey = root.child_value("NextKeyMarker");
    const std::string nextId = root.child_value("NextUploadIdMarker");
    // A page that does not move the markers on would be asked for forever.
    if (std::string(root.child_value("IsTruncated")) != "true" || nextKey.empty() ||
        (nextKey == keyMarker && nextId == idMarker))
      return result;
    keyMarker = nextKey;
    idMarker = nextId;
  }
}

}  // namespace offsite
