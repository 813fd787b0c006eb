/*
 * Hashes memory and files with OpenSSL and turns the raw digests into hex or into the store's
 * entity tags. The helpers work on raw bytes and hex is made last, because a multipart tag is an
 * MD5 over raw MD5s, not over their hex. DigestFile feeds one reading of a file to three contexts,
 * and ExpectedETag later builds the tag from the parts it left. A context gives its result once
 * and must be initialised again before it takes more data.
 */
#include "offsite/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace offsite {

namespace {

using MdContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Null when no context could be allocated, which DigestFile tests before it reads. The deleter
// frees the context on every way out of the owner's scope.
MdContext NewContext(const EVP_MD* md) {
  MdContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (context) EVP_DigestInit_ex(context.get(), md, nullptr);
  return context;
}

std::string Finish(EVP_MD_CTX* context) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, out, &length);
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string Md5(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), out, &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::string ToHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // High nibble first: 0xAB gives 10, 'a', then 11, 'b'. As unsigned char, a byte from 0x80 up
  // cannot become a negative index.
  for (const unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), out, &length, EVP_sha256(), nullptr);
  return ToHex(std::string_view(reinterpret_cast<const char*>(out), length));
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length);
  return std::string(reinterpret_cast<const char*>(out), length);
}

struct Sha256Stream::Context {
  MdContext md = NewContext(EVP_sha256());
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {}
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(std::string_view data) {
  EVP_DigestUpdate(context_->md.get(), data.data(), data.size());
}

std::string Sha256Stream::FinishHex() {
  return ToHex(Finish(context_->md.get()));
}

// One part gives its plain MD5 without a suffix. Three parts give the MD5 of 3 * 16 = 48 raw
// bytes, then "-3".
std::string FileDigest::ExpectedETag() const {
  if (parts.size() == 1) return ToHex(parts[0].md5);
  std::string joined;
  for (const Part& part : parts) joined += part.md5;
  return ToHex(Md5(joined)) + "-" + std::to_string(parts.size());
}

// Undoes the hex before hashing, so the result matches ExpectedETag for the same several parts. A
// single tag still gets "-1" here, where ExpectedETag adds no suffix.
std::string ETagOfParts(const std::vector<std::string>& partETags) {
  std::string joined;
  for (const std::string& tag : partETags) {
    if (tag.size() != 32) return {};
    for (std::size_t i = 0; i < 32; i += 2) {
      const auto nibble = [](char c) {
        // Lower-case hex only; an upper-case digit gives -1 and so the empty result.
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      };
      const int high = nibble(tag[i]);
      const int low = nibble(tag[i + 1]);
      if (high < 0 || low < 0) return {};
      joined.push_back(static_cast<char>(high << 4 | low));
    }
  }
  return ToHex(Md5(joined)) + "-" + std::to_string(partETags.size());
}

bool Sha256OfFile(const std::string& hostPath, std::string* sha256, std::uint64_t* size) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  Sha256Stream whole;
  std::string buffer(1 << 20, '\0');
  *size = 0;
  ssize_t n = 0;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
    whole.Update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    *size += static_cast<std::uint64_t>(n);
  }
  close(fd);
  // n still holds the last read's result: 0 at the end of the file, negative on an error. After an
  // error *sha256 is untouched, while *size holds the bytes counted so far.
  if (n < 0) return false;
  *sha256 = whole.FinishHex();
  return true;
}

bool DigestFile(const std::string& hostPath, std::uint64_t partSize, FileDigest* digest) {
  *digest = FileDigest();
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // One part: its SHA-256 is the whole file's, computed once.
  struct stat info {};
  const bool onePart =
      fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) <= partSize;
  const MdContext whole = NewContext(EVP_sha256());
  MdContext partSha = NewContext(EVP_sha256());
  MdContext partMd5 = NewContext(EVP_md5());
  FileDigest::Part part;
  std::vector<char> buffer(1 << 20);
  bool ok = whole && partSha && partMd5;
  const auto endPart = [&] {
    part.sha256 = ToHex(Finish(partSha.get()));
    part.md5 = Finish(partMd5.get());
    digest->parts.push_back(part);
    // digest->size already counts every byte consumed, so it is the offset of the part that begins
    // here.
    part = FileDigest::Part{digest->size, 0, {}, {}};
    EVP_DigestInit_ex(partSha.get(), EVP_sha256(), nullptr);
    EVP_DigestInit_ex(partMd5.get(), EVP_md5(), nullptr);
  };
  while (ok) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    std::size_t used = 0;
    while (used < static_cast<std::size_t>(n)) {
      // A full part is closed only when another byte is waiting. With 5 bytes and a part size of 2
      // the parts are 2, 2 and 1 long, at offsets 0, 2 and 4; with a part size of 5 there is one
      // part and no empty one behind it.
      if (part.length == partSize) endPart();
      const std::size_t take = static_cast<std::size_t>(
          std::min<std::uint64_t>(partSize - part.length, static_cast<std::uint64_t>(n) - used));
      EVP_DigestUpdate(whole.get(), buffer.data() + used, take);
      if (!onePart) EVP_DigestUpdate(partSha.get(), buffer.data() + used, take);
      EVP_DigestUpdate(partMd5.get(), buffer.data() + used, take);
      part.length += take;
      digest->size += take;
      used += take;
    }
  }
  close(fd);
  if (!ok) return false;
  // Closes the last part, full or short. An empty file gets here with nothing read and still
  // yields one part of length 0.
  endPart();
  digest->sha256 = ToHex(Finish(whole.get()));
  // partSha was fed nothing in this case, so endPart stored the digest of empty input; the whole
  // file's digest replaces it.
  if (onePart && digest->parts.size() == 1) digest->parts[0].sha256 = digest->sha256;
  return true;
}

}  // namespace offsite
