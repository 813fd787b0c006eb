// A SHA-256 that can be fed together with another over the same bytes in
// one pass. The lanes of a multipart upload hash each part for its
// signature and the whole file for the check against the piece's manifest:
// with the processor's SHA extensions the rounds of both hashes run
// interleaved on one message schedule, which costs little more than one
// hash, where two separate passes cost two.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace offsite {

class Sha256Pairable {
 public:
  Sha256Pairable();

  void Update(std::string_view data);
  // Feeds data to both, in one pass when they stand at the same place
  // within a block (a part that starts at a multiple of 64 bytes).
  static void UpdateBoth(Sha256Pairable& first, Sha256Pairable& second, std::string_view data);
  // Lower-case hex; the hash takes no more bytes after it.
  std::string FinishHex();

 private:
  void Buffer(std::string_view data);

  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> pending_{};
  std::size_t pendingBytes_ = 0;
  std::uint64_t length_ = 0;
};

// Whether the SHA extensions are used where the processor has them (the
// default); off, every hash takes the portable rounds, for the tests.
void UseShaExtensions(bool allowed);

}  // namespace offsite
