#include "offsite/digest.h"

#include <gtest/gtest.h>

#include "platform/testing/test_folder.h"

namespace offsite {
namespace {

TEST(Digest, KnownValues) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ToHex(HmacSha256("key", "The quick brown fox jumps over the lazy dog")),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
}

TEST(Digest, FileInPartsGivesEachPartAndTheStoresTag) {
  platform::testing::TestFolder folder;
  folder.Write("f", "abcde");
  FileDigest whole;
  ASSERT_TRUE(DigestFile(folder.Sub("f"), 8, &whole));
  EXPECT_EQ(whole.size, 5u);
  EXPECT_EQ(whole.sha256, Sha256Hex("abcde"));
  ASSERT_EQ(whole.parts.size(), 1u);
  EXPECT_FALSE(whole.Multipart());
  EXPECT_EQ(whole.ExpectedETag(), "ab56b4d92b40713acc5af89985d4b786");

  FileDigest split;
  ASSERT_TRUE(DigestFile(folder.Sub("f"), 2, &split));
  ASSERT_EQ(split.parts.size(), 3u);
  EXPECT_EQ(split.sha256, whole.sha256);
  EXPECT_EQ(split.parts[1].offset, 2u);
  EXPECT_EQ(split.parts[1].length, 2u);
  EXPECT_EQ(split.parts[1].sha256, Sha256Hex("cd"));
  EXPECT_EQ(ToHex(split.parts[2].md5), "e1671797c52e15f763380b45e841ec32");
  EXPECT_EQ(split.parts[2].length, 1u);
  EXPECT_EQ(split.ExpectedETag().substr(32), "-3");

  // A file of exactly one part size is one part, not a part and an empty one.
  FileDigest exact;
  ASSERT_TRUE(DigestFile(folder.Sub("f"), 5, &exact));
  EXPECT_EQ(exact.parts.size(), 1u);

  FileDigest none;
  EXPECT_FALSE(DigestFile(folder.Sub("missing"), 5, &none));
}

// The manifest's SHA-256 is the one sent: a piece whose bytes changed since
// it landed then fails the store's check instead of being copied as it is.
TEST(Digest, TheManifestsSha256IsTakenAsItIs) {
  platform::testing::TestFolder folder;
  folder.Write("f", "abcde");
  const std::string listed = Sha256Hex("abcdX");
  FileDigest one;
  ASSERT_TRUE(DigestFile(folder.Sub("f"), 8, &one, listed));
  EXPECT_EQ(one.sha256, listed);
  EXPECT_EQ(one.parts[0].sha256, listed);
  EXPECT_EQ(one.ExpectedETag(), "ab56b4d92b40713acc5af89985d4b786");
  FileDigest split;
  ASSERT_TRUE(DigestFile(folder.Sub("f"), 2, &split, listed));
  EXPECT_EQ(split.sha256, listed);
  EXPECT_EQ(split.parts[1].sha256, Sha256Hex("cd"));
}

}  // namespace
}  // namespace offsite
