// SHA-256, HMAC-SHA-256 and MD5 through OpenSSL's libcrypto, and the
// checksums of a whole file as the object store reports them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace offsite {

// Lower-case hex of the SHA-256 of data.
std::string Sha256Hex(std::string_view data);
// A SHA-256 fed piece by piece.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void Update(std::string_view data);
  std::string FinishHex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};
// Raw 32-byte HMAC-SHA-256.
std::string HmacSha256(std::string_view key, std::string_view data);
std::string ToHex(std::string_view bytes);

// What one reading of a file tells: its size, its SHA-256, and for each part
// of partSize bytes (the whole file when it is not above partSize) the part's
// SHA-256 and MD5, from which the store's entity tag follows.
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;  // hex
  struct Part {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string sha256;  // hex
    std::string md5;     // raw 16 bytes
  };
  std::vector<Part> parts;

  bool Multipart() const { return parts.size() > 1; }
  // The entity tag the store gives the object, without quotes: the MD5 of
  // the content for one part, the MD5 of the parts' MD5s and "-<count>" for
  // several.
  std::string ExpectedETag() const;
};

// False when the file (a host path) cannot be read to its end.
bool DigestFile(const std::string& hostPath, std::uint64_t partSize, FileDigest* digest);
// The SHA-256 (hex) and size of a whole file in one reading, nothing else.
bool Sha256OfFile(const std::string& hostPath, std::string* sha256, std::uint64_t* size);

// The entity tag the store gives an object completed from parts with these
// tags (hex MD5s, in order); empty when one is no MD5 (the store tags its
// parts otherwise), as nothing can then be told.
std::string ETagOfParts(const std::vector<std::string>& partETags);

}  // namespace offsite
