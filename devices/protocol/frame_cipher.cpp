/*
 * Seals and opens frame payloads in place, with AES-256-GCM through OpenSSL or ChaCha20-Poly1305
 * through libsodium, as chosen at construction. Seal and Open draw nonces from the same counter,
 * so an object serves one direction and one role, and the peer's object must process the same
 * frames in the same order. The constructor reports no error: if the OpenSSL context cannot be set
 * up, Seal and Open return false.
 */
#include "devices/protocol/frame_cipher.h"

#include <openssl/evp.h>

#include <limits>

#include "devices/protocol/frame.h"

namespace protocol {

namespace {

// Both ciphers must share one nonce and tag size, so that the framing is the same whichever is
// chosen.
constexpr std::size_t kNonceSize = 12;
static_assert(kNonceSize == crypto_aead_aes256gcm_NPUBBYTES);
static_assert(kNonceSize == crypto_aead_chacha20poly1305_ietf_NPUBBYTES);
static_assert(kTagSize == crypto_aead_aes256gcm_ABYTES);
// OpenSSL takes sizes as int; frames are far smaller.
static_assert(kMaxFrameLength < (1u << 30));
static_assert(kTagSize == crypto_aead_chacha20poly1305_ietf_ABYTES);

// An empty payload may come as a null pointer, which libsodium's functions
// must not get and which OpenSSL's update reads as associated data: both
// get a byte of their own, of which they use none.
std::uint8_t* NonNull(std::uint8_t* payload, std::uint8_t& spare) {
  return payload != nullptr ? payload : &spare;
}

}  // namespace

bool AeadAvailable(Aead aead) {
  switch (aead) {
    case Aead::Aes256Gcm:
      // libsodium's processor check decides, although OpenSSL does the work; it gives a valid
      // answer only after sodium_init.
      return crypto_aead_aes256gcm_is_available() == 1;
    case Aead::ChaCha20Poly1305:
      return true;
  }
  // Reached by a value outside the enum, such as an unknown number cast to it.
  return false;
}

FrameCipher::FrameCipher(Aead aead, const SessionKey& key) : aead_(aead), key_(key) {
  if (aead_ != Aead::Aes256Gcm) return;
  aes_ = EVP_CIPHER_CTX_new();
  // Keyed for both ways; each frame sets its nonce and direction.
  if (aes_ == nullptr ||
      EVP_CipherInit_ex(aes_, EVP_aes_256_gcm(), nullptr, key_.data(), nullptr, -1) != 1 ||
      EVP_CIPHER_CTX_ctrl(aes_, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1) {
    // A null aes_ marks the failed setup; Seal and Open test for it before they use the context.
    EVP_CIPHER_CTX_free(aes_);
    aes_ = nullptr;
  }
}

// For ChaCha20-Poly1305 aes_ is null, which EVP_CIPHER_CTX_free accepts.
FrameCipher::~FrameCipher() {
  EVP_CIPHER_CTX_free(aes_);  // wipes its key schedule
  // A plain memset just before the object's end could be optimised away; sodium_memzero is not.
  sodium_memzero(key_.data(), key_.size());
}

bool FrameCipher::NextNonce(std::uint8_t* nonce) {
  // Stops before the counter could wrap, as a repeated nonce under one key breaks both ciphers.
  if (counter_ == std::numeric_limits<std::uint64_t>::max()) return false;
  for (std::size_t i = 0; i < kNonceSize; ++i) {
    // The counter fills the first eight bytes, lowest first, and the last four stay zero: count
    // 258 gives 02 01 and ten zeros.
    nonce[i] = i < 8 ? static_cast<std::uint8_t>(counter_ >> (8 * i)) : 0;
  }
  // Advances before the cipher runs, so a frame that fails to open has used its nonce as well.
  ++counter_;
  return true;
}

bool FrameCipher::Seal(const std::uint8_t* header, std::size_t headerSize, std::uint8_t* payload,
                       std::size_t size, std::uint8_t* tag) {
  std::uint8_t spare = 0;
  payload = NonNull(payload, spare);
  std::uint8_t nonce[kNonceSize];
  if (!NextNonce(nonce)) return false;
  if (aead_ == Aead::Aes256Gcm) {
    int n = 0;
    // Null cipher and key keep the key schedule and change just the nonce and direction. An update
    // with null output takes the header as associated data, which must precede the payload; the
    // tag exists only after the final call.
    return aes_ != nullptr && EVP_CipherInit_ex(aes_, nullptr, nullptr, nullptr, nonce, 1) == 1 &&
           EVP_CipherUpdate(aes_, nullptr, &n, header, static_cast<int>(headerSize)) == 1 &&
           EVP_CipherUpdate(aes_, payload, &n, payload, static_cast<int>(size)) == 1 &&
           EVP_CipherFinal_ex(aes_, payload + n, &n) == 1 &&
           EVP_CIPHER_CTX_ctrl(aes_, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
  }
  return crypto_aead_chacha20poly1305_ietf_encrypt_detached(payload, tag, nullptr, payload, size,
                                                            header, headerSize, nullptr, nonce,
                                                            key_.data()) == 0;
}

bool FrameCipher::Open(const std::uint8_t* header, std::size_t headerSize, std::uint8_t* payload,
                       std::size_t size, const std::uint8_t* tag) {
  std::uint8_t spare = 0;
  payload = NonNull(payload, spare);
  std::uint8_t nonce[kNonceSize];
  if (!NextNonce(nonce)) return false;
  if (aead_ == Aead::Aes256Gcm) {
    int n = 0;
    // The final call compares the tag, by which time the payload is already overwritten with
    // unverified bytes. A caller must discard it on false.
    return aes_ != nullptr && EVP_CipherInit_ex(aes_, nullptr, nullptr, nullptr, nonce, 0) == 1 &&
           EVP_CIPHER_CTX_ctrl(aes_, EVP_CTRL_GCM_SET_TAG, kTagSize,
                               const_cast<std::uint8_t*>(tag)) == 1 &&
           EVP_CipherUpdate(aes_, nullptr, &n, header, static_cast<int>(headerSize)) == 1 &&
           EVP_CipherUpdate(aes_, payload, &n, payload, static_cast<int>(size)) == 1 &&
           EVP_CipherFinal_ex(aes_, payload + n, &n) == 1;
  }
  return crypto_aead_chacha20poly1305_ietf_decrypt_detached(
             payload, nullptr, payload, size, tag, header, headerSize, nonce, key_.data()) == 0;
}

}  // namespace protocol
