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

std::string FileDigest::ExpectedETag() const {
  if (parts.size() == 1) return ToHex(parts[0].md5);
  std::string joined;
  for (const Part& part : parts) joined += part.md5;
  return ToHex(Md5(joined)) + "-" + std::to_string(parts.size());
}

bool DigestFile(const std::string& hostPath, std::uint64_t partSize, FileDigest* digest,
                const std::string& knownSha256) {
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
      if (part.length == partSize) endPart();
      const std::size_t take = static_cast<std::size_t>(
          std::min<std::uint64_t>(partSize - part.length, static_cast<std::uint64_t>(n) - used));
      if (knownSha256.empty()) EVP_DigestUpdate(whole.get(), buffer.data() + used, take);
      if (!onePart) EVP_DigestUpdate(partSha.get(), buffer.data() + used, take);
      EVP_DigestUpdate(partMd5.get(), buffer.data() + used, take);
      part.length += take;
      digest->size += take;
      used += take;
    }
  }
  close(fd);
  if (!ok) return false;
  endPart();
  digest->sha256 = knownSha256.empty() ? ToHex(Finish(whole.get())) : knownSha256;
  if (onePart && digest->parts.size() == 1) digest->parts[0].sha256 = digest->sha256;
  return true;
}

}  // namespace offsite
