// Challenge and response of the login: both sides prove that they know the
// password with HMAC-SHA256 over both nonces, so the password never crosses
// the wire and a client does not take a stranger for its recorder.
#pragma once

#include <string_view>

#include "devices/protocol/messages.h"

namespace protocol {

// Initialises libsodium; false when it cannot be used.
bool InitCrypto();
Nonce RandomNonce();

Digest RecorderProof(std::string_view password, std::string_view user, const Nonce& client,
                     const Nonce& server);
Digest ClientProof(std::string_view password, std::string_view user, const Nonce& client,
                   const Nonce& server);
// Constant time.
bool SameDigest(const Digest& a, const Digest& b);

}  // namespace protocol
