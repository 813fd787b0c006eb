/*
 * Runs start-up in a temporary program folder, once without a language folder and once with one,
 * and judges it by the files left on disk and by the shared resource paths.
 */
#include "player/revue_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "platform/testing/test_folder.h"
#include "program_folder/language_folder.h"

namespace player {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RevueApp, WithoutALanguageFolderNothingStarts) {
  platform::testing::TestProgramFolder program;
  // The trace is asked for here, so a missing Revue.txt means that start-up stopped before opening
  // it.
  program.Write("Syspara.ini", "[system]\r\nLanguage=2052\r\n[OutputInfoToFile]\r\nToFile=1\r\n");
  CRevueApp app;
  EXPECT_FALSE(app.StartUp());
  EXPECT_FALSE(std::filesystem::exists(program.Sub("Revue.txt")));
  // The single entry is Syspara.ini itself: a refused start-up leaves no new file or folder
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

// The trace writer is one per process: one start-up that opens it.
TEST(RevueApp, StartUpMakesTheBackupFolderAndWritesTheFirstTraceLine) {
  platform::testing::TestProgramFolder program;
  std::filesystem::create_directory(program.Sub("English"));
  program.Write("Syspara.ini", "[OutputInfoToFile]\r\nToFile=1\r\nOverride=1\r\n");
  // Old text that must be gone afterwards: the pattern below has to match the whole file, so a
  // line appended to this text would fail.
  program.Write("Revue.txt", "from the last run");
  CRevueApp app;
  ASSERT_TRUE(app.StartUp());
  EXPECT_TRUE(std::filesystem::is_directory(program.Sub("English/Backup")));
  EXPECT_EQ(program_folder::Resources().textResPath,
            program.Path() + "\\English\\Backup\\TextRes.ini");
  EXPECT_EQ(program_folder::Resources().controlPosPath,
            program.Path() + "\\English\\Backup\\ControlPos.ini");
  EXPECT_TRUE(std::regex_match(Read(program.Sub("Revue.txt")),
                               std::regex("\\d\\d:\\d\\d:\\d\\d\tCStowageInst::Init BEGIN\r\n")));
}

}  // namespace
}  // namespace player
