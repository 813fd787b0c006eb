/*
 * Pulls a UsernameToken out of a SOAP header and decides whether its sender knew the password.
 * FindUsernameToken only copies the fields; TokenChecker::Accept judges them, decoding the nonce
 * and recomputing the digest from the expected password. The nonce map is the one state kept
 * between calls. It is touched only after the digest has matched, so tokens made without the
 * password take no room in it.
 */
#include "simulators/onvif_sim/ws_security.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <vector>

#include "platform/utc_text.h"
#include "simulators/onvif_sim/soap.h"
#include "simulators/onvif_sim/utc_time.h"

namespace onvif_sim {

namespace {

constexpr std::string_view kDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0"
    "#PasswordDigest";
// A flood of distinct nonces cannot grow the replay cache past this.
constexpr std::size_t kMaxNonces = 100000;

// Constant-time comparison: the digest is a secret-derived value.
bool SameBytes(std::string_view a, std::string_view b) {
  // The early return reveals only a length; a Base64 SHA-1 digest is 28 characters whatever the
  // password.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::optional<UsernameToken> FindUsernameToken(pugi::xml_node header) {
  const auto token = Child(Child(header, "Security"), "UsernameToken");
  if (!token) return std::nullopt;
  UsernameToken t;
  t.user = ChildText(token, "Username");
  const auto password = Child(token, "Password");
  t.password = ChildText(token, "Password");
  // A missing Password or Type gives an empty string here, which Accept refuses as a wrong type.
  t.passwordType = password.attribute("Type").value();
  t.nonce = ChildText(token, "Nonce");
  t.created = ChildText(token, "Created");
  return t;
}

std::string EncodeBase64(std::string_view bytes) {
  // Four characters per started group of three, plus the NUL that EVP_EncodeBlock writes but does
  // not count: 20 bytes need 28 + 1.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  // The padding checks below read the last two characters, so empty text must stop here.
  if (text.empty() || text.size() % 4 != 0 || text.size() > 4096) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (text.back() == '=') --size;
  if (text[text.size() - 2] == '=') --size;
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::string PasswordDigest(std::string_view nonce, std::string_view created,
                           std::string_view password) {
  std::string input;
  input.append(nonce).append(created).append(password);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  return EncodeBase64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool TokenChecker::Accept(const UsernameToken& token, const std::string& user,
                          const std::string& password, std::int64_t deviceNow) {
  // Plain-text passwords are refused: they would cross the network readable.
  if (token.passwordType != kDigestType) return false;
  const auto created = platform::ParseUtcDateTime(token.created);
  const auto nonce = DecodeBase64(token.nonce);
  if (!created || !nonce || nonce->empty()) return false;
  if (*created < deviceNow - kWindowSeconds || *created > deviceNow + kWindowSeconds) return false;
  // Both comparisons run before either result counts, so timing does not tell a wrong user from a
  // wrong digest.
  const bool userMatches = SameBytes(token.user, user);
  const bool digestMatches =
      SameBytes(token.password, PasswordDigest(*nonce, token.created, password));
  if (!userMatches || !digestMatches) return false;

  platform::LockGuard lock(mutex_);
  for (auto it = seenNonces_.begin(); it != seenNonces_.end();) {
    // A nonce must outlive its Created window: one created at 1000 is acceptable until 1300 and
    // forgotten only after 1600.
    it = it->second < deviceNow - 2 * kWindowSeconds ? seenNonces_.erase(it) : std::next(it);
  }
  // A full map refuses new tokens, because evicting a live nonce would let it be used again.
  if (seenNonces_.size() >= kMaxNonces) return false;
  // Lookup and insertion are one step under the lock, so of two simultaneous requests with the
  // same nonce only one succeeds.
  return seenNonces_.emplace(*nonce, *created).second;
}

}  // namespace onvif_sim
