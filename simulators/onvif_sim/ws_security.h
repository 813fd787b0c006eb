// WS-Security UsernameToken with PasswordDigest, as ONVIF devices check it:
// Base64(SHA-1(nonce + Created + password)), Created within a window of the
// device's clock, and each nonce accepted once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "platform/sync.h"

namespace onvif_sim {

struct UsernameToken {
  std::string user;
  std::string password;      // the digest, Base64
  std::string passwordType;  // the Type attribute
  std::string nonce;         // Base64
  std::string created;
};

// The token in a SOAP header's Security element, if any.
std::optional<UsernameToken> FindUsernameToken(pugi::xml_node header);

std::string EncodeBase64(std::string_view bytes);
std::optional<std::string> DecodeBase64(std::string_view text);
// Base64(SHA-1(nonce + created + password)), nonce as raw bytes.
std::string PasswordDigest(std::string_view nonce, std::string_view created,
                           std::string_view password);

class TokenChecker {
 public:
  // Seconds Created may differ from the device clock either way.
  static constexpr std::int64_t kWindowSeconds = 300;

  // True when the token names this user, its digest matches the password,
  // Created is within the window of deviceNow and the nonce is new.
  bool Accept(const UsernameToken& token, const std::string& user, const std::string& password,
              std::int64_t deviceNow);

 private:
  platform::Mutex mutex_;
  std::map<std::string, std::int64_t> seenNonces_ GUARDED_BY(mutex_);  // nonce -> Created
};

}  // namespace onvif_sim
