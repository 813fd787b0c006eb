#include "platform/program_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace platform {
namespace {

TEST(ProgramFolderTest, FolderOfTheExecutableUnlessOverridden) {
  std::string real = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(ProgramFolder(), real);
  SetProgramFolderForTests("/tmp/somewhere/");
  EXPECT_EQ(ProgramFolder(), "/tmp/somewhere");
  SetProgramFolderForTests("");
  EXPECT_EQ(ProgramFolder(), real);
  EXPECT_EQ(ProgramFolder().front(), '/');
}

}  // namespace
}  // namespace platform
