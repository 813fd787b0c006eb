// decodeBlob on arbitrary text, in place and apart; whatever decodes must
// encode and decode back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "persistence/blob_codec.h"

// Malformed text is an expected result and returns normally; only a broken promise of the codec
// aborts, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> text(data, data + size);
  text.push_back(0);
  std::vector<std::uint8_t> apart(text.size());
  const int n = persistence::decodeBlob(text.data(), apart.data());
  // Has to come second, as it overwrites the text that the first call reads.
  const int inPlace = persistence::decodeBlob(text.data(), text.data());
  if (n != inPlace) std::abort();
  if (n < 0) return 0;
  if (std::memcmp(apart.data(), text.data(), n) != 0) std::abort();

  // The encoder may choose another offset than the input had, so the records are compared and not
  // the texts.
  std::vector<std::uint8_t> encoded(persistence::EncodedBlobCapacity(n));
  const int length = persistence::encodeBlob(apart.data(), n, encoded.data());
  if (length + 1 > static_cast<int>(encoded.size())) std::abort();
  for (int i = 0; i < length; ++i)
    if (encoded[i] == 0x00 || encoded[i] == 0x27) std::abort();
  std::vector<std::uint8_t> back(encoded.size());
  if (persistence::decodeBlob(encoded.data(), back.data()) != n) std::abort();
  if (std::memcmp(back.data(), apart.data(), n) != 0) std::abort();
  return 0;
}
