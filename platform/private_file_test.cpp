/*
 * Opens real files, links, a FIFO and a folder in a temporary directory, then checks descriptors,
 * modes and contents. The umask belongs to the whole process, so the fixture fixes it at a known
 * value and puts the old one back after each test.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/testing/test_folder.h"

namespace platform {
namespace {

unsigned ModeOf(const std::string& path) {
  struct stat st;
  // No masked mode can equal 0xFFFF, so a failed stat makes the comparison fail.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

class PrivateFileTest : public ::testing::Test {
 protected:
  void TearDown() override { umask(saved_); }
  testing::TestFolder folder_;
  // umask returns the previous mask, so this one call both sets 022 and saves what TearDown
  // restores.
  mode_t saved_ = umask(022);
};

TEST_F(PrivateFileTest, CreatedWithModeSixFortyWhateverTheUmask) {
  for (mode_t mask : {022, 000, 077, 027}) {
    umask(mask);
    // Each mask needs a fresh name, because an existing file would take the other path through
    // OpenPrivateFile. Under 077 creation alone would give 0600, so 0640 proves that the mode is
    // set afterwards.
    const std::string path = folder_.Sub("new-" + std::to_string(mask));
    const int fd = OpenPrivateFile(path, false);
    ASSERT_GE(fd, 0) << mask;
    close(fd);
    EXPECT_EQ(ModeOf(path), 0640u) << mask;
  }
}

TEST_F(PrivateFileTest, ExistingFilesLoseWiderBitsOnly) {
  const struct {
    // The result is the old mode masked with 0640: 0777 becomes 0640, while 0600 gains no group
    // bit.
    unsigned before, after;
  } cases[] = {{0666, 0640}, {0644, 0640}, {0777, 0640}, {0600, 0600}, {0640, 0640}, {0400, 0400}};
  for (const auto& c : cases) {
    const std::string path = folder_.Sub("old");
    folder_.Write("old", "content");
    chmod(path.c_str(), c.before);
    const int fd = OpenPrivateFile(path, false);
    // Without root a 0400 file cannot be opened for writing; root is not held back by the mode.
    if (c.before == 0400 && geteuid() != 0) {
      EXPECT_LT(fd, 0);
    } else {
      ASSERT_GE(fd, 0) << std::oct << c.before;
      close(fd);
    }
    EXPECT_EQ(ModeOf(path), c.after) << std::oct << c.before;
    EXPECT_EQ(folder_.Read("old"), "content");
    // The first call has already narrowed the mode, so it is widened again to give
    // RestrictPrivateFile work of its own.
    chmod(path.c_str(), c.before);
    EXPECT_TRUE(RestrictPrivateFile(path));
    EXPECT_EQ(ModeOf(path), c.after) << std::oct << c.before;
  }
  const int fd = OpenPrivateFile(folder_.Sub("old"), true);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(folder_.Read("old"), "");
  EXPECT_TRUE(RestrictPrivateFile(folder_.Sub("absent")));
}

TEST_F(PrivateFileTest, LinksAndOtherKindsAreRefused) {
  folder_.Write("target", "keep me");
  // 0644 is wider than allowed, so a mode change made through the link would show up in the later
  // checks.
  chmod(folder_.Sub("target").c_str(), 0644);
  std::filesystem::create_symlink(folder_.Sub("target"), folder_.Sub("link"));
  std::filesystem::create_symlink(folder_.Sub("nowhere"), folder_.Sub("dangling"));
  ASSERT_EQ(mkfifo(folder_.Sub("fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(folder_.Sub("folder"));

  for (bool truncate : {false, true}) {
    // Cleared so that an ELOOP left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(OpenPrivateFile(folder_.Sub("link"), truncate), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(OpenPrivateFile(folder_.Sub("dangling"), truncate), -1);
    EXPECT_EQ(OpenPrivateFile(folder_.Sub("fifo"), truncate), -1);
    EXPECT_EQ(OpenPrivateFile(folder_.Sub("folder"), truncate), -1);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.Sub("nowhere")));  // nothing made through it
  EXPECT_EQ(folder_.Read("target"), "keep me");
  EXPECT_EQ(ModeOf(folder_.Sub("target")), 0644u);
  EXPECT_FALSE(RestrictPrivateFile(folder_.Sub("link")));
  // A blocking read-only open of a FIFO without a writer would hang here.
  EXPECT_FALSE(RestrictPrivateFile(folder_.Sub("fifo")));
  EXPECT_EQ(ModeOf(folder_.Sub("target")), 0644u);
}

}  // namespace
}  // namespace platform
