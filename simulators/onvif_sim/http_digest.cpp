/*
 * Issues HTTP digest challenges and checks the answers to them. Challenge makes a random nonce and
 * stores it with its issue time; Verify splits the Authorization value into fields, looks the
 * nonce up in the same map, computes the expected response from the password and compares. The now
 * values of both calls must come from one clock, since a nonce's age is their difference. The
 * mutex guards only the map, so the hashing runs outside it.
 */
#include "simulators/onvif_sim/http_digest.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/text.h"

namespace onvif_sim {

namespace {

// Bounds the nonces a flood of unauthenticated requests can leave behind.
constexpr std::size_t kMaxNonces = 10000;

std::string Hex(const unsigned char* bytes, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The name=value and name="value" pairs after "Digest ".
std::map<std::string, std::string> Fields(const std::string& header) {
  std::map<std::string, std::string> out;
  // Another scheme gives an empty map, which Verify refuses because qop is then missing.
  if (header.compare(0, 7, "Digest ") != 0) return out;
  std::size_t at = 7;
  while (at < header.size()) {
    while (at < header.size() && (header[at] == ' ' || header[at] == ',')) ++at;
    const auto eq = header.find('=', at);
    if (eq == std::string::npos) break;
    const std::string name = platform::Lower(header.substr(at, eq - at));
    at = eq + 1;
    std::string value;
    if (at < header.size() && header[at] == '"') {
      const auto close = header.find('"', at + 1);
      // An unclosed quote ends the parsing; the fields read before it are kept.
      if (close == std::string::npos) break;
      value = header.substr(at + 1, close - at - 1);
      at = close + 1;
    } else {
      const auto comma = header.find(',', at);
      value = header.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      at = comma == std::string::npos ? header.size() : comma;
    }
    out[name] = value;
  }
  return out;
}

// Goes through every byte instead of stopping at the first difference, so the time taken does not
// tell how much of a response was right.
bool Same(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
  return Hex(digest, n);
}

std::string DigestChecker::Challenge(std::int64_t now) {
  unsigned char random[16];
  RAND_bytes(random, sizeof random);
  const std::string nonce = Hex(random, sizeof random);
  {
    platform::LockGuard lock(mutex_);
    // Expired nonces go first: one issued at 1000 is kept at 1300 and removed at 1301.
    for (auto it = nonces_.begin(); it != nonces_.end();) {
      it = it->second < now - kNonceSeconds ? nonces_.erase(it) : std::next(it);
    }
    if (nonces_.size() >= kMaxNonces) nonces_.erase(nonces_.begin());
    nonces_[nonce] = now;
  }
  return std::string("Digest realm=\"") + kRealm + "\", qop=\"auth\", algorithm=MD5, nonce=\"" +
         nonce + "\"";
}

bool DigestChecker::Verify(const std::string& authorization, const std::string& method,
                           const std::string& uri, const std::string& user,
                           const std::string& password, std::int64_t now) {
  auto f = Fields(authorization);
  if (f["username"] != user || f["realm"] != kRealm || f["uri"] != uri || f["qop"] != "auth") {
    return false;
  }
  // An absent algorithm field means MD5 in HTTP digest, so only another named one is refused.
  if (!f["algorithm"].empty() && f["algorithm"] != "MD5") return false;
  {
    // The nonce stays in the map, so a client can answer several requests with it until it
    // expires.
    platform::LockGuard lock(mutex_);
    const auto it = nonces_.find(f["nonce"]);
    if (it == nonces_.end() || it->second < now - kNonceSeconds) return false;
  }
  const std::string ha1 = Md5Hex(user + ":" + kRealm + ":" + password);
  const std::string ha2 = Md5Hex(method + ":" + uri);
  const std::string expected =
      Md5Hex(ha1 + ":" + f["nonce"] + ":" + f["nc"] + ":" + f["cnonce"] + ":auth:" + ha2);
  return Same(expected, f["response"]);
}

}  // namespace onvif_sim
