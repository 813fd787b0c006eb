#include "storage/early_writeback.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/testing/test_folder.h"

namespace storage {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One File object for one file after the other, as the piece writer uses
// it, closed as soon as Stop returns: a thread still asking for writeback
// of a file being closed or reopened is a race that ThreadSanitizer sees.
TEST(EarlyWriteback, FollowsFileAfterFileAndLetsGoAtStop) {
  const platform::testing::TestFolder folder;
  const std::string block(64 * 1024, 'w');
  EarlyWriteback writeback;
  platform::File file;
  for (int i = 0; i < 20; ++i) {
    const std::string path = folder.Sub("piece" + std::to_string(i));
    ASSERT_TRUE(file.Open(path, platform::File::Mode::CreateNew));
    writeback.Follow(file);
    std::uint64_t bytes = 0;
    for (int b = 0; b <= i; ++b) {
      ASSERT_TRUE(file.Write(block.data(), block.size()));
      bytes += block.size();
      writeback.Written(bytes);
    }
    writeback.Stop();
    ASSERT_TRUE(file.SyncData());
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadAll(path).size(), bytes) << path;
  }
}

}  // namespace
}  // namespace storage
