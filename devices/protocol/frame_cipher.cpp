#include "devices/protocol/frame_cipher.h"

#include <limits>

namespace protocol {

namespace {

constexpr std::size_t kNonceSize = 12;
static_assert(kNonceSize == crypto_aead_aes256gcm_NPUBBYTES);
static_assert(kNonceSize == crypto_aead_chacha20poly1305_ietf_NPUBBYTES);
static_assert(kTagSize == crypto_aead_aes256gcm_ABYTES);
static_assert(kTagSize == crypto_aead_chacha20poly1305_ietf_ABYTES);

}  // namespace

bool AeadAvailable(Aead aead) {
  switch (aead) {
    case Aead::Aes256Gcm:
      return crypto_aead_aes256gcm_is_available() == 1;
    case Aead::ChaCha20Poly1305:
      return true;
  }
  return false;
}

FrameCipher::FrameCipher(Aead aead, const SessionKey& key) : aead_(aead), key_(key) {
  if (aead_ == Aead::Aes256Gcm) crypto_aead_aes256gcm_beforenm(&aes_, key_.data());
}

FrameCipher::~FrameCipher() {
  sodium_memzero(&aes_, sizeof aes_);
  sodium_memzero(key_.data(), key_.size());
}

bool FrameCipher::NextNonce(std::uint8_t* nonce) {
  if (counter_ == std::numeric_limits<std::uint64_t>::max()) return false;
  for (std::size_t i = 0; i < kNonceSize; ++i) {
    nonce[i] = i < 8 ? static_cast<std::uint8_t>(counter_ >> (8 * i)) : 0;
  }
  ++counter_;
  return true;
}

bool FrameCipher::Seal(const std::uint8_t* header, std::size_t headerSize, std::uint8_t* payload,
                       std::size_t size, std::uint8_t* tag) {
  std::uint8_t nonce[kNonceSize];
  if (!NextNonce(nonce)) return false;
  if (aead_ == Aead::Aes256Gcm) {
    return crypto_aead_aes256gcm_encrypt_detached_afternm(payload, tag, nullptr, payload, size,
                                                          header, headerSize, nullptr, nonce,
                                                          &aes_) == 0;
  }
  return crypto_aead_chacha20poly1305_ietf_encrypt_detached(payload, tag, nullptr, payload, size,
                                                            header, headerSize, nullptr, nonce,
                                                            key_.data()) == 0;
}

bool FrameCipher::Open(const std::uint8_t* header, std::size_t headerSize, std::uint8_t* payload,
                       std::size_t size, const std::uint8_t* tag) {
  std::uint8_t nonce[kNonceSize];
  if (!NextNonce(nonce)) return false;
  if (aead_ == Aead::Aes256Gcm) {
    return crypto_aead_aes256gcm_decrypt_detached_afternm(payload, nullptr, payload, size, tag,
                                                          header, headerSize, nonce, &aes_) == 0;
  }
  return crypto_aead_chacha20poly1305_ietf_decrypt_detached(
             payload, nullptr, payload, size, tag, header, headerSize, nonce, key_.data()) == 0;
}

}  // namespace protocol
