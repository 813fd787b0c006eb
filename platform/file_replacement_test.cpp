/*
 * Replaces files in throwaway folders and reads back what is left on the disk: content, mode bits
 * and the names in the folder. Failures come from the system itself, through a missing folder, a
 * lowered file size limit or a folder at the target, so the real error paths run. Names is the
 * check for leftovers, because a temporary file not removed would appear as an extra entry.
 */
#include "platform/file_replacement.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/testing/test_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Sorted, because directory_iterator gives no order and the tests compare whole lists.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes beyond a few bytes fail with EFBIG while it lives, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // The signal is ignored before the limit drops: a write over the limit raises SIGXFSZ, which
    // by default ends the process, and returns EFBIG only when it is ignored.
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit is lowered; raising a hard limit again would need privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so that no write meets it while the signal has its old action.
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  sighandler_t oldHandler_ = SIG_DFL;
};

TEST(FileReplacement, NewContentTakesThePlaceOfTheOld) {
  for (const Durability durability : {Durability::kSynced, Durability::kCached}) {
    testing::TestFolder folder;
    // 26 bytes replaced by 3: a file overwritten in place without truncation would keep a tail and
    // fail the comparison.
    folder.Write("status.json", "old content that is longer");
    const ReplaceResult result = ReplaceFile(folder.Sub("status.json"), "new", {durability, 0640});
    EXPECT_TRUE(result.Ok()) << result.Describe();
    EXPECT_EQ(folder.Read("status.json"), "new");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"status.json"});
  }
}

TEST(FileReplacement, AFileMadeNewHasTheModeAskedFor) {
  testing::TestFolder folder;
  // The umask belongs to the whole process, so it is fixed for the two calls and then put back.
  // With 022, 0640 stays 0640 and 0666 becomes 0644.
  const mode_t mask = umask(022);
  ASSERT_TRUE(ReplaceFile(folder.Sub("a"), "x", {Durability::kCached, 0640}).Ok());
  ASSERT_TRUE(ReplaceFile(folder.Sub("b"), "x", {Durability::kCached, 0666}).Ok());
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(folder.Sub("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(stat(folder.Sub("b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(FileReplacement, ContentCanComeInPieces) {
  testing::TestFolder folder;
  FileReplacement replacement(folder.Sub("piece.mp4"));
  EXPECT_TRUE(replacement.Write("first "));
  EXPECT_TRUE(replacement.Write("second"));
  EXPECT_FALSE(fs::exists(folder.Sub("piece.mp4")));
  EXPECT_TRUE(replacement.Commit().Ok());
  EXPECT_EQ(folder.Read("piece.mp4"), "first second");
}

// Whatever fails, the old file is as it was and no temporary file is left.
TEST(FileReplacement, EveryFailureLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    ReplaceOutcome outcome;
    std::function<ReplaceResult(const testing::TestFolder&)> replace;
  } cases[] = {
      {"folder missing", ReplaceOutcome::kCannotCreate,
       [](const testing::TestFolder& f) { return ReplaceFile(f.Sub("gone/file"), "new"); }},
      {"disk full", ReplaceOutcome::kCannotWrite,
       [](const testing::TestFolder& f) {
         // The limit ends with the lambda, before the checks. The first 4 of the 28 bytes still
         // fit.
         FileSizeLimit limit(4);
         return ReplaceFile(f.Sub("file"), "new content beyond the limit");
       }},
      {"a folder in its place", ReplaceOutcome::kCannotRename,
       [](const testing::TestFolder& f) { return ReplaceFile(f.Sub("folder"), "new"); }},
      {"given up", ReplaceOutcome::kOk,
       [](const testing::TestFolder& f) {
         // Destroyed without Commit when the lambda returns. The default result reads as kOk, so
         // this case tests only what is left behind.
         FileReplacement replacement(f.Sub("file"));
         replacement.Write("new");
         return ReplaceResult{};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestFolder folder;
    folder.Write("file", "old");
    folder.Write("folder/inside", "kept");
    const ReplaceResult result = c.replace(folder);
    EXPECT_EQ(result.outcome, c.outcome) << result.Describe();
    if (!result.Ok()) {
      EXPECT_NE(result.error, 0);
    }
    EXPECT_EQ(folder.Read("file"), "old");
    EXPECT_EQ(folder.Read("folder/inside"), "kept");
    EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"file", "folder"}));
  }
}

TEST(FileReplacement, DescribeNamesTheFileAndTheReason) {
  testing::TestFolder folder;
  const ReplaceResult result = ReplaceFile(folder.Sub("gone/file"), "x");
  // rfind from position 0 matches only at the start. The dot after "file" shows that the path
  // named is the temporary one, not the target.
  EXPECT_EQ(result.Describe().rfind("cannot create " + folder.Sub("gone/file."), 0), 0u)
      << result.Describe();
  EXPECT_NE(result.Describe().find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace platform
