/*
 * Checks the digests against fixed values and against each other: the same small file is cut with
 * different part sizes, and the same larger content is hashed in memory, from disk and in pieces.
 * Agreement between these ways is what the code must keep, since they share little beyond the hash
 * itself.
 */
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
  // The MD5 of "abcde" itself, without "-1", as there is one part.
  EXPECT_EQ(whole.ExpectedETag(), "ab56b4d92b40713acc5af89985d4b786");

  FileDigest split;
  ASSERT_TRUE(DigestFile(folder.Sub("f"), 2, &split));
  ASSERT_EQ(split.parts.size(), 3u);
  EXPECT_EQ(split.sha256, whole.sha256);
  EXPECT_EQ(split.parts[1].offset, 2u);
  EXPECT_EQ(split.parts[1].length, 2u);
  EXPECT_EQ(split.parts[1].sha256, Sha256Hex("cd"));
  // The MD5 of "e", the one byte left after "ab" and "cd".
  EXPECT_EQ(ToHex(split.parts[2].md5), "e1671797c52e15f763380b45e841ec32");
  EXPECT_EQ(split.parts[2].length, 1u);
  EXPECT_EQ(split.ExpectedETag().substr(32), "-3");

  // A file of exactly one part size is one part, not a part and an empty one.
  FileDigest exact;
  ASSERT_TRUE(DigestFile(folder.Sub("f"), 5, &exact));
  EXPECT_EQ(exact.parts.size(), 1u);

  FileDigest none;
  EXPECT_FALSE(DigestFile(folder.Sub("missing"), 5, &none));

  // What the store's parts were tagged with gives the object's tag; a tag
  // that is no MD5 tells nothing.
  std::vector<std::string> partTags;
  for (const FileDigest::Part& part : split.parts) partTags.push_back(ToHex(part.md5));
  EXPECT_EQ(ETagOfParts(partTags), split.ExpectedETag());
  EXPECT_EQ(ETagOfParts({partTags[0], "not an md5"}), "");
  // The right length but no hex digits, so this reaches the digit check that the shorter tag above
  // does not.
  EXPECT_EQ(ETagOfParts({partTags[0], std::string(32, 'g')}), "");
}

TEST(Digest, WholeFileHashInOneReadingOrFedInPieces) {
  platform::testing::TestFolder folder;
  // The shift binds first: 3 * 1048576 + 17 = 3145745 bytes, so a reader with a buffer of 1 << 20
  // bytes needs several reads and ends on a short one.
  const std::string content(3 << 20 | 17, 'q');
  folder.Write("f", content);
  std::string sha256;
  std::uint64_t size = 0;
  ASSERT_TRUE(Sha256OfFile(folder.Sub("f"), &sha256, &size));
  EXPECT_EQ(sha256, Sha256Hex(content));
  EXPECT_EQ(size, content.size());
  EXPECT_FALSE(Sha256OfFile(folder.Sub("missing"), &sha256, &size));

  Sha256Stream fed;
  // Pieces of 1000 do not line up with the file's reads, and substr cuts the last one to 745
  // bytes.
  for (std::size_t at = 0; at < content.size(); at += 1000)
    fed.Update(std::string_view(content).substr(at, 1000));
  EXPECT_EQ(fed.FinishHex(), sha256);
}

}  // namespace
}  // namespace offsite
