// One direction of an encrypted connection: every frame's payload sealed
// with an AEAD under the session key of that direction, the frame's header
// (length and type) as associated data and the count of frames sealed
// before it as the nonce. A frame changed, replayed, dropped, reordered or
// taken from another session does not open.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace protocol {

enum class Aead : std::uint8_t {
  Aes256Gcm = 1,  // where the processor has AES and carry-less multiply (OpenSSL's, the faster)
  ChaCha20Poly1305 = 2,  // everywhere
};
bool AeadAvailable(Aead aead);

using SessionKey = std::array<std::uint8_t, 32>;
constexpr std::size_t kTagSize = 16;

class FrameCipher {
 public:
  // The key is copied; the caller wipes its own copy.
  FrameCipher(Aead aead, const SessionKey& key);
  ~FrameCipher();
  FrameCipher(const FrameCipher&) = delete;
  FrameCipher& operator=(const FrameCipher&) = delete;

  // Encrypts payload in place and writes its tag. False once the counter
  // is used up: the connection is to be closed.
  bool Seal(const std::uint8_t* header, std::size_t headerSize, std::uint8_t* payload,
            std::size_t size, std::uint8_t* tag);
  // Decrypts payload in place; false (payload undefined) when the frame is
  // not the next one of this direction's sender, unchanged.
  bool Open(const std::uint8_t* header, std::size_t headerSize, std::uint8_t* payload,
            std::size_t size, const std::uint8_t* tag);

 private:
  bool NextNonce(std::uint8_t* nonce);

  Aead aead_;
  EVP_CIPHER_CTX* aes_ = nullptr;  // keyed once
  SessionKey key_;
  std::uint64_t counter_ = 0;
};

}  // namespace protocol
