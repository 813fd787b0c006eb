// The INI fuzz target, run the way CTest runs it, against a link planted in
// the shared temporary directory under the name a process of its id would
// have used: whatever it writes stays in a folder of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/testing/test_folder.h"

namespace platform {
namespace {

TEST(FuzzScratchTest, TheIniTargetWritesNothingUnderAGuessableName) {
  testing::TestFolder folder;
  folder.Write("victim.txt", "keep");
  folder.Write("input.ini", "[System]\nLanguage=1\n");
  const std::string temp = folder.Sub("temp");
  std::filesystem::create_directory(temp);

  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte;
    close(go[1]);
    if (read(go[0], &byte, 1) != 1) _exit(90);
    setenv("TMPDIR", temp.c_str(), 1);
    const std::string input = folder.Sub("input.ini");
    execl(PLATFORM_INI_FUZZ, PLATFORM_INI_FUZZ, input.c_str(), static_cast<char*>(nullptr));
    _exit(91);
  }
  close(go[0]);
  // A name built from the process id alone, in the shared directory or in
  // the one TMPDIR names.
  std::vector<std::string> planted;
  for (const std::string& dir : {std::string("/tmp"), temp}) {
    const std::string link = dir + "/recolta-ini-fuzz-" + std::to_string(child) + ".ini";
    if (symlink(folder.Sub("victim.txt").c_str(), link.c_str()) == 0) planted.push_back(link);
  }
  ASSERT_EQ(write(go[1], "x", 1), 1);
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  for (const std::string& link : planted) std::filesystem::remove(link);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(folder.Read("victim.txt"), "keep");
  // Its own folder is gone once it has ended.
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}

}  // namespace
}  // namespace platform
