// HTTP digest authentication (RFC 7616, MD5, qop=auth) for recorders that
// ask for it instead of WS-Security.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/sync.h"

namespace onvif_sim {

class DigestChecker {
 public:
  static constexpr const char* kRealm = "onvif-sim";
  // A nonce is good for this long after it was issued.
  static constexpr std::int64_t kNonceSeconds = 300;

  // The WWW-Authenticate value of a 401, with a fresh nonce.
  std::string Challenge(std::int64_t now);
  // True when the Authorization value answers one of our live nonces for
  // this user, password, method and request URI.
  bool Verify(const std::string& authorization, const std::string& method, const std::string& uri,
              const std::string& user, const std::string& password, std::int64_t now);

 private:
  platform::Mutex mutex_;
  std::map<std::string, std::int64_t> nonces_ GUARDED_BY(mutex_);  // nonce -> issued
};

std::string Md5Hex(const std::string& text);

}  // namespace onvif_sim
