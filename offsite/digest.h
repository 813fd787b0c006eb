// SHA-256, HMAC-SHA-256 and MD5 through OpenSSL's libcrypto, and the
// checksums of a whole file as the object store reports them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace offsite {

// Lower-case hex of the SHA-256 of data.
std::string Sha256Hex(std::string_view data);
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

// False when the file (a host path) cannot be read to its end. With
// knownSha256 (the whole file's, as its manifest lists it) that one is taken
// and not computed again; the store then refuses bytes that do not give it.
bool DigestFile(const std::string& hostPath, std::uint64_t partSize, FileDigest* digest,
                const std::string& knownSha256 = {});

}  // namespace offsite
