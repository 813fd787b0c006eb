// Revue's own files: beside the program while the user may write there, in
// the user's own folders for a program installed for all users.
#include "player/own_files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/testing/test_folder.h"
#include "program_folder/language_folder.h"

namespace player {
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The folder as an installation for all users leaves it to a user: without
// write permission, or (for root, whom permissions do not stop) read-only.
class NotWritable {
 public:
  explicit NotWritable(const std::string& folder) : folder_(folder) {
    if (geteuid() != 0) {
      made_ = chmod(folder.c_str(), 0555) == 0;
      return;
    }
    mounted_ = mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
    made_ = mounted_ &&
            mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  ~NotWritable() {
    if (mounted_) umount2(folder_.c_str(), 0);
    chmod(folder_.c_str(), 0755);
  }
  bool Made() const { return made_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  bool made_ = false;
};

TEST(OwnFiles, BesideTheProgramOrInTheUsersFolderWhenItIsNotWritable) {
  platform::testing::TestProgramFolder program;
  std::filesystem::create_directory(program.Sub("English"));
  ASSERT_TRUE(program_folder::SetUpLanguageResources());
  platform::testing::TestFolder home;
  ScopedEnv state("XDG_STATE_HOME", home.Sub("state").c_str());
  ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  ScopedEnv homeVariable("HOME", home.Path().c_str());

  const std::string beside = program_folder::Resources().programFolder + "\\Revue.txt";
  EXPECT_EQ(OwnFilePath("Revue.txt", platform::UserFolderKind::kState), beside);
  EXPECT_FALSE(std::filesystem::exists(home.Sub("state")));

  NotWritable installed(program.Path());
  if (!installed.Made()) GTEST_SKIP() << "cannot make the program folder read-only here";
  const std::string trace = OwnFilePath("Revue.txt", platform::UserFolderKind::kState);
  EXPECT_EQ(trace, home.Sub("state") + "/recolta/Revue.txt");
  EXPECT_TRUE(std::filesystem::is_directory(home.Sub("state/recolta")));
  EXPECT_EQ(std::filesystem::status(home.Sub("state/recolta")).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Without XDG_CACHE_HOME: below the home folder.
  EXPECT_EQ(OwnFilePath("OffsiteCache", platform::UserFolderKind::kCache),
            home.Sub(".cache") + "/recolta/OffsiteCache");
  {
    // A relative XDG_STATE_HOME counts for nothing, and a home folder that
    // cannot be made leaves the program folder (the trace then stays off).
    ScopedEnv relative("XDG_STATE_HOME", "relative/state");
    ScopedEnv noHome("HOME", program.Sub("home").c_str());
    EXPECT_EQ(OwnFilePath("Revue.txt", platform::UserFolderKind::kState), beside);
  }
}

}  // namespace
}  // namespace player
