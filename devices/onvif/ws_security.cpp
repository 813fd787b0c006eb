/*
 * Builds the WS-Security header that authenticates a request, with the Base64 helpers it needs.
 * SecurityHeader draws a nonce, formats the time, has PasswordDigest hash both with the password,
 * and puts the digest, nonce and time into the XML, so the password itself isn't sent.
 * DecodeBase64 plays no part in that; the reading of SDP parameter sets uses it.
 */
#include "devices/onvif/ws_security.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include "devices/onvif/xml_names.h"
#include "platform/utc_text.h"

namespace onvif {

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  // EVP_EncodeBlock ends its text with a NUL, hence the extra byte: 16 bytes of input need 25, cut
  // to 24 below.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as data; more than two '=' is no Base64.
  std::size_t padding = 0;
  // "TWE=" decodes to 3 bytes with one '=' counted, so 2 remain.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
  const std::size_t size = static_cast<std::size_t>(n);
  if (padding > 2 || padding > size) return std::nullopt;
  out.resize(size - padding);
  return out;
}

std::string PasswordDigest(const std::vector<std::uint8_t>& nonce, std::string_view created,
                           std::string_view password) {
  // The raw nonce bytes are hashed, while the header carries them in Base64.
  std::vector<std::uint8_t> input(nonce);
  input.insert(input.end(), created.begin(), created.end());
  input.insert(input.end(), password.begin(), password.end());
  std::vector<std::uint8_t> digest(SHA_DIGEST_LENGTH);
  SHA1(input.data(), input.size(), digest.data());
  return Base64(digest);
}

std::string SecurityHeader(std::string_view user, std::string_view password,
                           std::int64_t createdUtc) {
  std::vector<std::uint8_t> nonce(16);
  // A short read counts as failure too, so no header goes out with a partly filled nonce.
  if (getrandom(nonce.data(), nonce.size(), 0) != static_cast<ssize_t>(nonce.size())) return {};
  // The digest and the Created element must hold this same text, or the receiver's own hash won't
  // match.
  const std::string created = platform::UtcDateTimeText(createdUtc);
  return "<wsse:Security s:mustUnderstand=\"1\" "
         "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
         "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
         "<wsse:UsernameToken><wsse:Username>" +
         Escape(user) +
         "</wsse:Username>"
         "<wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
         PasswordDigest(nonce, created, password) +
         "</wsse:Password>"
         "<wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
         Base64(nonce) + "</wsse:Nonce><wsu:Created>" + created +
         "</wsu:Created></wsse:UsernameToken></wsse:Security>";
}

}  // namespace onvif
