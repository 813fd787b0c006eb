#include "offsite/sigv4.h"

#include "offsite/digest.h"
#include "platform/text.h"

namespace offsite {

namespace {

// Header values are signed with their outer blanks removed and inner runs of
// blanks made one.
std::string SignedValue(std::string_view value) {
  std::string out;
  for (const char c : platform::Trim(value)) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && !out.empty() && out.back() == ' ') continue;
    out.push_back(blank ? ' ' : c);
  }
  return out;
}

std::map<std::string, std::string> LowerHeaders(const std::map<std::string, std::string>& headers) {
  std::map<std::string, std::string> lowered;
  for (const auto& [name, value] : headers) lowered[platform::Lower(name)] = SignedValue(value);
  return lowered;
}

std::string SignedHeaders(const std::map<std::string, std::string>& lowered) {
  std::string names;
  for (const auto& entry : lowered) {
    if (!names.empty()) names += ';';
    names += entry.first;
  }
  return names;
}

std::string Scope(const RequestToSign& request, const SigningKey& key) {
  return request.amzDate.substr(0, 8) + "/" + key.region + "/" + key.service + "/aws4_request";
}

}  // namespace

std::string UriEncode(std::string_view text, bool keepSlash) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
        (keepSlash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    }
  }
  return out;
}

std::string CanonicalQuery(const std::map<std::string, std::string>& query) {
  std::map<std::string, std::string> encoded;
  for (const auto& [name, value] : query) encoded[UriEncode(name, false)] = UriEncode(value, false);
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out += '&';
    out.append(name).append("=").append(value);
  }
  return out;
}

std::string CanonicalRequest(const RequestToSign& request) {
  const std::map<std::string, std::string> headers = LowerHeaders(request.headers);
  std::string text = request.method + "\n" + UriEncode(request.path, true) + "\n" +
                     CanonicalQuery(request.query) + "\n";
  for (const auto& [name, value] : headers)
    text.append(name).append(":").append(value).append("\n");
  text += "\n" + SignedHeaders(headers) + "\n" + request.payloadSha256;
  return text;
}

std::string StringToSign(const RequestToSign& request, const SigningKey& key) {
  return "AWS4-HMAC-SHA256\n" + request.amzDate + "\n" + Scope(request, key) + "\n" +
         Sha256Hex(CanonicalRequest(request));
}

std::string Authorization(const RequestToSign& request, const SigningKey& key) {
  const std::string dateKey = HmacSha256("AWS4" + key.secretKey, request.amzDate.substr(0, 8));
  const std::string regionKey = HmacSha256(dateKey, key.region);
  const std::string serviceKey = HmacSha256(regionKey, key.service);
  const std::string signingKey = HmacSha256(serviceKey, "aws4_request");
  const std::string signature = ToHex(HmacSha256(signingKey, StringToSign(request, key)));
  return "AWS4-HMAC-SHA256 Credential=" + key.accessKeyId + "/" + Scope(request, key) +
         ", SignedHeaders=" + SignedHeaders(LowerHeaders(request.headers)) +
         ", Signature=" + signature;
}

}  // namespace offsite
