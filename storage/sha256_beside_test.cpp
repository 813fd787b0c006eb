#include "storage/sha256_beside.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace storage {
namespace {

std::vector<unsigned char> Bytes(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  std::uint32_t x = 12345;
  for (unsigned char& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(x >> 24);
  }
  return bytes;
}

std::string HashAtOnce(const std::vector<unsigned char>& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.FinishHex();
}

// Blocks given in order, in sizes that fill, overrun and straddle the bound
// of bytes waiting, hash to what the whole does at once.
TEST(Sha256Beside, HashesTheBlocksInTheOrderGiven) {
  struct Case {
    const char* name;
    std::vector<std::size_t> blocks;
  };
  const std::size_t bound = Sha256Beside::kPendingBytes;
  const std::vector<Case> cases = {
      {"nothing", {}},
      {"one byte", {1}},
      {"an empty block among others", {3, 0, 5}},
      {"many small blocks", std::vector<std::size_t>(4000, 4099)},
      {"protocol-sized blocks past the bound", std::vector<std::size_t>(40, 1 << 20)},
      {"one block larger than the bound", {bound + 7}},
      {"blocks that straddle the bound", {bound - 1, 2, bound, 1}},
  };
  Sha256Beside beside;
  for (const Case& c : cases) {
    std::size_t total = 0;
    for (std::size_t size : c.blocks) total += size;
    const std::vector<unsigned char> bytes = Bytes(total);
    std::size_t at = 0;
    for (std::size_t size : c.blocks) {
      beside.Update(bytes.data() + at, size);
      at += size;
    }
    EXPECT_EQ(beside.FinishHex(), HashAtOnce(bytes)) << c.name;
  }
}

// A block's bytes are taken when it is given: the caller may reuse its
// buffer at once, as the device library does with its receive buffer.
TEST(Sha256Beside, TakesEachBlockBeforeUpdateReturns) {
  const std::vector<unsigned char> bytes = Bytes(64 << 20);
  std::vector<unsigned char> buffer(1 << 20);
  Sha256Beside beside;
  for (std::size_t at = 0; at < bytes.size(); at += buffer.size()) {
    buffer.assign(bytes.begin() + static_cast<long>(at),
                  bytes.begin() + static_cast<long>(at + buffer.size()));
    beside.Update(buffer.data(), buffer.size());
    buffer.assign(buffer.size(), 0xee);
  }
  EXPECT_EQ(beside.FinishHex(), HashAtOnce(bytes));
}

TEST(Sha256Beside, ResetDropsWhatWasGiven) {
  const std::vector<unsigned char> bytes = Bytes(3 << 20);
  Sha256Beside beside;
  beside.Update(bytes.data(), bytes.size());
  beside.Reset();
  beside.Update(bytes.data(), 100);
  EXPECT_EQ(beside.FinishHex(),
            HashAtOnce(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 100)));
}

}  // namespace
}  // namespace storage
