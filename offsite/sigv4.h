// Request signing, version 4, for the S3 API: the canonical request, the
// string to sign and the Authorization header.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace offsite {

struct SigningKey {
  std::string accessKeyId;
  std::string secretKey;
  std::string region;
  std::string service = "s3";
};

// A request as it is signed. path is the URI path before encoding ("/bucket/a
// b"); query holds unencoded names and values; headers are signed as given
// (names are lower-cased here) and must hold host, x-amz-date and
// x-amz-content-sha256.
struct RequestToSign {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;
  std::string payloadSha256;  // hex, or "UNSIGNED-PAYLOAD"
  std::string amzDate;        // "20130524T000000Z"
};

// Percent-encoding of the S3 API: unreserved characters stay, '/' stays when
// keepSlash, everything else becomes %XX (upper-case hex).
std::string UriEncode(std::string_view text, bool keepSlash);

std::string CanonicalQuery(const std::map<std::string, std::string>& query);
std::string CanonicalRequest(const RequestToSign& request);
std::string StringToSign(const RequestToSign& request, const SigningKey& key);
// The value of the Authorization header.
std::string Authorization(const RequestToSign& request, const SigningKey& key);

}  // namespace offsite
