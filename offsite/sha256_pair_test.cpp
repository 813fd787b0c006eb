#include "offsite/sha256_pair.h"

#include <gtest/gtest.h>

#include <string>

#include "offsite/digest.h"

namespace offsite {
namespace {

std::string Bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
  return bytes;
}

// Lengths around the block (64) and the padding's edge (56), and longer.
const std::size_t kLengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, (1 << 20) + 3};

class Sha256PairTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { UseShaExtensions(GetParam()); }
  void TearDown() override { UseShaExtensions(true); }
};

TEST_P(Sha256PairTest, GivesLibcryptosHashFedWholeOrInPieces) {
  for (const std::size_t length : kLengths) {
    const std::string data = Bytes(length, 7);
    Sha256Pairable whole;
    whole.Update(data);
    EXPECT_EQ(whole.FinishHex(), Sha256Hex(data)) << length;
    Sha256Pairable pieces;
    for (std::size_t at = 0; at < length; at += 37)
      pieces.Update(std::string_view(data).substr(at, 37));
    EXPECT_EQ(pieces.FinishHex(), Sha256Hex(data)) << length;
  }
}

// A running hash whose bytes so far end at the block's edge or inside it,
// fed together with a fresh one.
TEST_P(Sha256PairTest, BothFedTogetherGiveTheirOwnHashes) {
  const std::string before = Bytes(300, 1);
  for (const std::size_t already : {0, 64, 128, 5, 100}) {
    for (const std::size_t length : kLengths) {
      const std::string data = Bytes(length, 3);
      Sha256Pairable running;
      running.Update(std::string_view(before).substr(0, already));
      Sha256Pairable fresh;
      Sha256Pairable::UpdateBoth(running, fresh, data);
      EXPECT_EQ(running.FinishHex(), Sha256Hex(before.substr(0, already) + data))
          << already << " " << length;
      EXPECT_EQ(fresh.FinishHex(), Sha256Hex(data)) << already << " " << length;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rounds, Sha256PairTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Extensions" : "Portable"; });

}  // namespace
}  // namespace offsite
