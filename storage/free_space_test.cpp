/*
 * Checks the 4 GiB limit and the results of FreeSpace over mapped test drives. Only the exact byte
 * count needs a tmpfs volume, so that test is skipped where mounting is not possible.
 */
#include "storage/free_space.h"

#include <gtest/gtest.h>

#include "storage/testing/test_drives.h"

namespace storage {
namespace {

TEST(FreeSpace, RoomStartsAtExactlyFourGibibytes) {
  EXPECT_TRUE(HasRoom(4294967296ULL));
  EXPECT_FALSE(HasRoom(4294967295ULL));
  EXPECT_FALSE(HasRoom(0));
}

TEST(FreeSpace, MeasuresFixedRemovableAndRemoteDrives) {
  testing::TestDrives drives;
  drives.Add('C');
  drives.Add('E', "removable");
  drives.Add('F', "remote");
  for (const char* root : {"C:", "E:", "F:"}) {
    std::uint64_t bytes = 0;
    EXPECT_EQ(FreeSpace(root, bytes), 0) << root;
    EXPECT_GT(bytes, 0u) << root;
  }
}

TEST(FreeSpace, OtherDriveTypesFailAndUnknownRootsHaveNothing) {
  testing::TestDrives drives;
  drives.Add('G', "cdrom");
  drives.Add('H', "ramdisk");
  std::uint64_t bytes = 77;
  EXPECT_EQ(FreeSpace("G:", bytes), -1);
  EXPECT_EQ(FreeSpace("H:", bytes), -1);
  // Set again because the failed calls have already overwritten it with 0. The check below then
  // shows that an unknown root resets it too.
  bytes = 77;
  EXPECT_EQ(FreeSpace("Q:", bytes), 0);
  EXPECT_EQ(bytes, 0u);
}

TEST(FreeSpace, TotalFreeBytesOfATmpfsVolume) {
  if (!testing::TestDrives::CanMount()) GTEST_SKIP() << "needs root to mount tmpfs";
  testing::TestDrives drives;
  drives.Add('D', "fixed", 3ULL << 30);
  std::uint64_t bytes = 0;
  ASSERT_EQ(FreeSpace("D:", bytes), 0);
  EXPECT_EQ(bytes, 3ULL << 30);
  drives.WriteFile('D', "big.bin", 64ULL << 20);
  ASSERT_EQ(FreeSpace("D:", bytes), 0);
  // 3221225472 - 67108864 = 3154116608 bytes.
  EXPECT_EQ(bytes, (3ULL << 30) - (64ULL << 20));
}

}  // namespace
}  // namespace storage
