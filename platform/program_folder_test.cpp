/*
 * Checks the order in which the folder settings apply, against the executable's path read
 * independently through std::filesystem. The settings are process-wide, so each test clears what
 * it set, or later tests in the same process would see it.
 */
#include "platform/program_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace platform {
namespace {

TEST(ProgramFolderTest, FolderOfTheExecutableUnlessOverridden) {
  std::string real = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(ProgramFolder(), real);
  // The folder need not exist, since only the string is stored; its trailing slash is dropped.
  SetProgramFolderForTests("/tmp/somewhere/");
  EXPECT_EQ(ProgramFolder(), "/tmp/somewhere");
  SetProgramFolderForTests("");
  EXPECT_EQ(ProgramFolder(), real);
  EXPECT_EQ(ProgramFolder().front(), '/');
}

TEST(ProgramFolderTest, ADataFolderMovesTheDataButNotTheLibraries) {
  std::string real = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  SetDataFolder("/var/lib/somewhere/");
  EXPECT_EQ(ProgramFolder(), "/var/lib/somewhere");
  EXPECT_EQ(LibraryFolder(), real);
  // A test override moves both, as tests that copy libraries expect.
  SetProgramFolderForTests("/tmp/test");
  EXPECT_EQ(ProgramFolder(), "/tmp/test");
  EXPECT_EQ(LibraryFolder(), "/tmp/test");
  SetProgramFolderForTests("");
  SetDataFolder("");
  EXPECT_EQ(ProgramFolder(), real);
  EXPECT_EQ(LibraryFolder(), real);
}

}  // namespace
}  // namespace platform
