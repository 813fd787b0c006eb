/*
 * Computes SHA-256 for one hash, or for two over the same data in a single pass, with the
 * processor's SHA instructions where present and allowed and with portable rounds otherwise; both
 * ways give the same state. Each hash keeps eight state words, a partly filled block and the count
 * of bytes taken in. Update fills the partial block first, then hashes whole blocks straight from
 * the caller's memory and keeps the rest. FinishHex sends the padding through Update, so it
 * changes the hash and must be the last call on it.
 */
#include "offsite/sha256_pair.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "offsite/digest.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define RECOLTA_SHA_EXTENSIONS 1
#endif

namespace offsite {

namespace {

// One constant for each round, in order. ExtensionBlocks loads them four at a time from 4 * group,
// the last group taking 60 to 63.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> kStart = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::size_t kBlock = 64;

// Shared by all hashes and threads. It only picks between two ways to the same result, so a
// relaxed read that sees an old value costs speed and nothing else.
std::atomic<bool> extensionsAllowed{true};

// n must lie between 1 and 31, since a shift by 32 is undefined; the calls here use 2 to 25.
std::uint32_t Rotate(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// The casts come before the shifts because a byte of 0x80 or more moved up by 24 would not fit an
// int. The bytes 61 62 63 80 give 0x61626380.
std::uint32_t BigEndian(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// With zero blocks neither state nor data is touched, which Update relies on for short input.
void PortableBlocks(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += kBlock) {
    std::array<std::uint32_t, 64> w;
    for (std::size_t t = 0; t < 16; ++t) w[t] = BigEndian(data + 4 * t);
    // Stretches the block's 16 words to 64; w[16], for one, is made from w[0], w[1], w[9] and
    // w[14]. Sums wrap modulo 2^32, as the standard wants.
    for (int t = 16; t < 64; ++t) {
      const std::uint32_t s0 = Rotate(w[t - 15], 7) ^ Rotate(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const std::uint32_t s1 = Rotate(w[t - 2], 17) ^ Rotate(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      const std::uint32_t s1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
      const std::uint32_t choice = (e & f) ^ (~e & g);
      const std::uint32_t t1 = h + s1 + choice + kRound[t] + w[t];
      const std::uint32_t s0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
      const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
      // The letters move from the last upwards so that each takes its neighbour's old value; e
      // must be set before d is overwritten.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + s0 + majority;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef RECOLTA_SHA_EXTENSIONS

// All three features are asked for because ExtensionBlocks is compiled for all three and would
// fault on a processor lacking one. A processor without the queried CPUID leaf counts as having
// none.
bool ProcessorHasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_SHA) != 0;
}

// The rounds of count hashes over the same blocks. The instructions keep a
// state as two registers, (A, B, E, F) and (C, D, G, H), highest word
// first; each call of sha256rnds2 does two rounds, and a hash's rounds
// depend on each other, so interleaving a second hash fills the time the
// first waits.
template <int count>
__attribute__((target("sha,sse4.1,ssse3"))) void ExtensionBlocks(std::uint32_t* const* states,
                                                                 const unsigned char* data,
                                                                 std::size_t blocks) {
  // Reverses the bytes within each 32-bit word, since the message is big-endian and the registers
  // little-endian.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i abef[count], cdgh[count];
  for (int n = 0; n < count; ++n) {
    // Words named lowest first.
    const __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(states[n]));
    const __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(states[n] + 4));
    // Lowest word first, the shuffles give B A D C and H G F E. Joining their halves gives F E B A
    // and H G D C, which read from the top are the (A, B, E, F) and (C, D, G, H) the instructions
    // want.
    const __m128i badc = _mm_shuffle_epi32(abcd, 0xB1);
    const __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1B);
    abef[n] = _mm_alignr_epi8(badc, hgfe, 8);
    cdgh[n] = _mm_blend_epi16(hgfe, badc, 0xF0);
  }
  for (; blocks > 0; --blocks, data += kBlock) {
    __m128i startAbef[count], startCdgh[count];
    for (int n = 0; n < count; ++n) {
      startAbef[n] = abef[n];
      startCdgh[n] = cdgh[n];
    }
    // The schedule's last four groups of four words, rolling.
    __m128i w[4];
    for (std::size_t i = 0; i < 4; ++i) {
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)),
                              byteSwap);
    }
    // Unrolled, so that the rolling words stay in registers.
#pragma GCC unroll 16
    for (std::size_t group = 0; group < 16; ++group) {
      // The oldest of the four groups, overwritten by the new one. In group 4, w[0] holds words 0
      // to 3 and becomes words 16 to 19.
      __m128i& words = w[group & 3];
      if (group >= 4) {
        const __m128i previous = w[(group + 3) & 3];
        // The words seven places back: for words 16 to 19 these are 9 to 12, which lie across two
        // groups.
        const __m128i seventh = _mm_alignr_epi8(previous, w[(group + 2) & 3], 4);
        words = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(words, w[(group + 1) & 3]), seventh), previous);
      }
      const __m128i sum = _mm_add_epi32(
          words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound.data() + 4 * group)));
      // sha256rnds2 reads only the two low words, so the upper two move down for the second pair
      // of rounds.
      const __m128i upper = _mm_shuffle_epi32(sum, 0x0E);
      // Two rounds turn the old (A, B, E, F) into the new (C, D, G, H), so only the other register
      // is computed. The two swap roles here and swap back on the next line, so after four rounds
      // the names fit again.
      for (int n = 0; n < count; ++n) cdgh[n] = _mm_sha256rnds2_epu32(cdgh[n], abef[n], sum);
      for (int n = 0; n < count; ++n) abef[n] = _mm_sha256rnds2_epu32(abef[n], cdgh[n], upper);
    }
    for (int n = 0; n < count; ++n) {
      abef[n] = _mm_add_epi32(abef[n], startAbef[n]);
      cdgh[n] = _mm_add_epi32(cdgh[n], startCdgh[n]);
    }
  }
  for (int n = 0; n < count; ++n) {
    // Undoes the order used at loading, so that between calls the state lies in memory as A to H
    // and either way of hashing can go on from it.
    const __m128i lowAbef = _mm_shuffle_epi32(abef[n], 0x1B);
    const __m128i ghcd = _mm_shuffle_epi32(cdgh[n], 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(states[n]), _mm_blend_epi16(lowAbef, ghcd, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(states[n] + 4), _mm_alignr_epi8(ghcd, lowAbef, 8));
  }
}

// The processor is asked once, at the first call; the switch is read each time and may change even
// in the middle of a hash.
bool UseExtensions() {
  static const bool present = ProcessorHasShaExtensions();
  return present && extensionsAllowed.load(std::memory_order_relaxed);
}

#else

// Without the instructions the switch set by UseShaExtensions has no effect.
bool UseExtensions() {
  return false;
}

#endif

void Blocks(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
#ifdef RECOLTA_SHA_EXTENSIONS
  if (UseExtensions()) {
    std::uint32_t* const states[] = {state};
    ExtensionBlocks<1>(states, data, blocks);
    return;
  }
#endif
  PortableBlocks(state, data, blocks);
}

// Both states take in the same blocks: interleaved with the instructions, or in two passes over
// data without them.
void BlocksOfBoth(std::uint32_t* first, std::uint32_t* second, const unsigned char* data,
                  std::size_t blocks) {
#ifdef RECOLTA_SHA_EXTENSIONS
  if (UseExtensions()) {
    std::uint32_t* const states[] = {first, second};
    ExtensionBlocks<2>(states, data, blocks);
    return;
  }
#endif
  PortableBlocks(first, data, blocks);
  PortableBlocks(second, data, blocks);
}

const unsigned char* Bytes(std::string_view data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

}  // namespace

// Allowing them does not force them: a processor without the instructions still takes the portable
// way.
void UseShaExtensions(bool allowed) {
  extensionsAllowed = allowed;
}

Sha256Pairable::Sha256Pairable() : state_(kStart) {}

// Fills the pending block from data's front; data keeps the rest.
void Sha256Pairable::Buffer(std::string_view data) {
  // data must fit the room left in the block; the callers cut it so.
  std::memcpy(pending_.data() + pendingBytes_, data.data(), data.size());
  pendingBytes_ += data.size();
  length_ += data.size();
  // A full block is hashed at once, so pendingBytes_ is between 0 and 63 after each call.
  // FinishHex counts on that.
  if (pendingBytes_ == kBlock) {
    Blocks(state_.data(), pending_.data(), 1);
    pendingBytes_ = 0;
  }
}

// With 10 bytes pending, 200 new ones split into 54 that fill the block, two whole blocks hashed
// in place and 18 left pending. Input too short to fill the block is used up by the first step.
void Sha256Pairable::Update(std::string_view data) {
  if (pendingBytes_ > 0) {
    const std::size_t take = std::min(data.size(), kBlock - pendingBytes_);
    Buffer(data.substr(0, take));
    data.remove_prefix(take);
  }
  const std::size_t blocks = data.size() / kBlock;
  Blocks(state_.data(), Bytes(data), blocks);
  // Buffer counts the bytes it takes, so only the blocks that went past it are added here.
  length_ += blocks * kBlock;
  data.remove_prefix(blocks * kBlock);
  if (!data.empty()) Buffer(data);
}

// The same result as an Update of each. The two must be different objects, or the data would be
// taken in twice.
void Sha256Pairable::UpdateBoth(Sha256Pairable& first, Sha256Pairable& second,
                                std::string_view data) {
  // With unequal fill the block borders fall at different bytes of data, so no block can be
  // shared.
  if (first.pendingBytes_ != second.pendingBytes_) {
    first.Update(data);
    second.Update(data);
    return;
  }
  if (first.pendingBytes_ > 0) {
    // Brings both to a block border; substr cuts at data's end, so shorter input goes in whole and
    // leaves nothing for the steps below.
    const std::string_view head = data.substr(0, kBlock - first.pendingBytes_);
    first.Update(head);
    second.Update(head);
    data.remove_prefix(head.size());
  }
  const std::size_t blocks = data.size() / kBlock;
  BlocksOfBoth(first.state_.data(), second.state_.data(), Bytes(data), blocks);
  first.length_ += blocks * kBlock;
  second.length_ += blocks * kBlock;
  data.remove_prefix(blocks * kBlock);
  first.Update(data);
  second.Update(data);
}

std::string Sha256Pairable::FinishHex() {
  // Taken before the padding goes through Update, which adds to length_.
  const std::uint64_t bits = length_ * 8;
  // The padding is one byte 0x80 and then zeros, which the initialiser supplies.
  unsigned char tail[2 * kBlock] = {0x80};
  // The length's eight bytes end the last block.
  const std::size_t padding = (pendingBytes_ < kBlock - 8 ? kBlock : 2 * kBlock) - pendingBytes_;
  // Big-endian, the lowest byte last. With 55 bytes pending, the marker and the length just fill
  // the block with 9 bytes; with 56 a further block is needed and the padding is 72.
  for (int i = 0; i < 8; ++i) tail[padding - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  Update(std::string_view(reinterpret_cast<const char*>(tail), padding));
  std::string digest;
  for (const std::uint32_t word : state_) {
    // Each word goes out highest byte first, 32 bytes in all and so 64 hex digits.
    for (int shift = 24; shift >= 0; shift -= 8) digest.push_back(static_cast<char>(word >> shift));
  }
  return ToHex(digest);
}

}  // namespace offsite
