#include "devices/protocol/auth.h"

#include <sodium.h>

namespace protocol {

namespace {

// The label keeps a recorder's proof from being replayed as a client's.
Digest Proof(std::string_view label, std::string_view password, std::string_view user,
             const Nonce& client, const Nonce& server) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(password.data()),
                              password.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(label.data()),
                                label.size());
  crypto_auth_hmacsha256_update(&state, client.data(), client.size());
  crypto_auth_hmacsha256_update(&state, server.data(), server.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(user.data()),
                                user.size());
  Digest out;
  crypto_auth_hmacsha256_final(&state, out.data());
  return out;
}

}  // namespace

bool InitCrypto() {
  return sodium_init() >= 0;
}

Nonce RandomNonce() {
  Nonce n;
  randombytes_buf(n.data(), n.size());
  return n;
}

Digest RecorderProof(std::string_view password, std::string_view user, const Nonce& client,
                     const Nonce& server) {
  return Proof("recorder", password, user, client, server);
}

Digest ClientProof(std::string_view password, std::string_view user, const Nonce& client,
                   const Nonce& server) {
  return Proof("client", password, user, client, server);
}

bool SameDigest(const Digest& a, const Digest& b) {
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace protocol
