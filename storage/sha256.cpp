/*
 * Wraps OpenSSL's digest interface as a running SHA-256, and hashes whole files through it block
 * by block. The digest is set up on construction and again after each result, so one object can
 * hash one message after another.
 */
#include "storage/sha256.h"

#include <openssl/evp.h>

#include <vector>

#include "platform/files.h"

namespace storage {

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  Reset();
}

Sha256::~Sha256() = default;

void Sha256::Reset() {
  EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr);
}

void Sha256::Update(const void* data, std::size_t size) {
  EVP_DigestUpdate(context_->md, data, size);
}

std::string Sha256::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest, &length);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(std::size_t{length} * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte goes first: 0xba becomes "b", then "a". The 32 bytes of the digest
    // give 64 digits.
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 0xf]);
  }
  // OpenSSL takes no more data after the final call until the context is initialised again.
  Reset();
  return hex;
}

bool HashFile(std::string_view path, std::string* hex,
              const std::function<void(std::uint64_t bytes)>& progress) {
  platform::File file;
  if (!file.Open(path, platform::File::Mode::Read)) return false;
  Sha256 hash;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const std::int64_t n = file.Read(buffer.data(), buffer.size());
    // A failed read leaves *hex untouched, so no hash of a part is handed out.
    if (n < 0) return false;
    if (n == 0) break;
    hash.Update(buffer.data(), static_cast<std::size_t>(n));
    if (progress) progress(static_cast<std::uint64_t>(n));
  }
  *hex = hash.FinishHex();
  return true;
}

}  // namespace storage
