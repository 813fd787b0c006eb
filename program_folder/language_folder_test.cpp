/*
 * Tests language selection against a temporary program folder, in which each test creates just the
 * folders and SysPara.ini it needs. The fixture redirects the platform layer to that folder and
 * resets it afterwards, as the setting outlives a single test. Resources() is process-wide as
 * well, so tests that read it call SetUpLanguageResources first.
 */
#include "program_folder/language_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/program_folder.h"
#include "platform/testing/test_folder.h"

namespace program_folder {
namespace {

namespace fs = std::filesystem;

class LanguageFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    folder_ = temp_.Path();
    platform::SetProgramFolderForTests(folder_);
  }
  // Runs before temp_ is destroyed, so the platform layer is not left pointing at this test's
  // folder.
  void TearDown() override { platform::SetProgramFolderForTests(""); }

  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + "/" + name) << text;
  }
  void MakeFolder(const std::string& name) { fs::create_directory(folder_ + "/" + name); }
  // The file name is a parameter so that a test can vary its letter case.
  void WriteLanguage(const std::string& fileName, const std::string& code) {
    WriteFile(fileName, "[system]\r\nLanguage=" + code + "\r\n");
  }

  platform::testing::TestFolder temp_;
  std::string folder_;
};

// With no SysPara.ini the default code applies. The empty note shows that this is a normal
// selection, not the fallback.
TEST_F(LanguageFolderTest, WithoutSysParaTheEnglishFolderIsUsed) {
  MakeFolder("English");
  const ResourcePaths paths = SelectLanguageFolder();
  ASSERT_TRUE(paths.usable);
  EXPECT_EQ(paths.programFolder, folder_);
  EXPECT_EQ(paths.sysParaPath, folder_ + "\\SysPara.ini");
  EXPECT_EQ(paths.languageFolder, folder_ + "\\English");
  EXPECT_EQ(paths.fallbackNote, "");
}

// Both folders exist, so a wrong choice would show up as English. The test never makes "Backup"
// itself; finding it proves that set-up did. The menu and text paths are equal because set-up
// names TextRes.ini for both.
TEST_F(LanguageFolderTest, SelectedLanguageGivesItsResourceFiles) {
  MakeFolder("English");
  MakeFolder("Chinese");
  WriteLanguage("SysPara.ini", "2052");
  ASSERT_TRUE(SetUpLanguageResources());
  const ResourcePaths& paths = Resources();
  EXPECT_EQ(paths.languageFolder, folder_ + "\\Chinese\\Backup\\");
  EXPECT_EQ(paths.textResPath, folder_ + "\\Chinese\\Backup\\TextRes.ini");
  EXPECT_EQ(paths.controlPosPath, folder_ + "\\Chinese\\Backup\\ControlPos.ini");
  EXPECT_EQ(paths.menuResPath, paths.textResPath);
  EXPECT_TRUE(fs::is_directory(folder_ + "/Chinese/Backup"));
}

// Written as "Syspara.ini" but looked up as "SysPara.ini". Code 918 makes the difference visible:
// if the file were not found, the result would be English.
TEST_F(LanguageFolderTest, SysParaIsFoundWhateverTheCaseOfItsName) {
  MakeFolder("English");
  MakeFolder("German");
  WriteLanguage("Syspara.ini", "918");
  const ResourcePaths paths = SelectLanguageFolder();
  ASSERT_TRUE(paths.usable);
  EXPECT_EQ(paths.languageFolder, folder_ + "\\German");
}

// Code 2052 selects "\Chinese", which is absent. "Backup" must then appear under English, and the
// missing language folder must not be created.
TEST_F(LanguageFolderTest, MissingSelectedFolderFallsBackToEnglish) {
  MakeFolder("English");
  WriteLanguage("SysPara.ini", "2052");
  ASSERT_TRUE(SetUpLanguageResources());
  const ResourcePaths& paths = Resources();
  EXPECT_EQ(paths.textResPath, folder_ + "\\English\\Backup\\TextRes.ini");
  EXPECT_EQ(paths.fallbackNote, "No language resource,switch to english version!");
  EXPECT_TRUE(fs::is_directory(folder_ + "/English/Backup"));
  EXPECT_FALSE(fs::exists(folder_ + "/Chinese"));
}

// Code 7 is not in the table. The Chinese folder is there to show that merely existing does not
// get a folder chosen.
TEST_F(LanguageFolderTest, UnknownCodeMeansEnglish) {
  MakeFolder("English");
  MakeFolder("Chinese");
  WriteLanguage("SysPara.ini", "7");
  const ResourcePaths paths = SelectLanguageFolder();
  ASSERT_TRUE(paths.usable);
  EXPECT_EQ(paths.languageFolder, folder_ + "\\English");
}

// Set-up fails, yet its note is still published through Resources().
TEST_F(LanguageFolderTest, NeitherFolderFailsAndCreatesNothing) {
  WriteLanguage("SysPara.ini", "2052");
  EXPECT_FALSE(SetUpLanguageResources());
  const ResourcePaths& paths = Resources();
  // Counts the entries directly inside the program folder.
  EXPECT_EQ(paths.fallbackNote, "No language resource,cannot run program!");
  // Only SysPara.ini: no "\Backup\" folder anywhere.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// Calls only the selection step, which tests for existence and creates nothing.
TEST_F(LanguageFolderTest, PlainFileNamedEnglishPassesTheExistenceTest) {
  WriteFile("English", "not a folder");
  const ResourcePaths paths = SelectLanguageFolder();
  EXPECT_TRUE(paths.usable);
  EXPECT_EQ(paths.languageFolder, folder_ + "\\English");
}

TEST_F(LanguageFolderTest, ResourceFilesFollowTheLanguageFolderWithoutChecks) {
  ResourcePaths paths;
  paths.languageFolder = "C:\\Prog\\French\\Backup\\";
  SetResourceFiles(paths, "a.ini", "b.ini", "c.ini");
  EXPECT_EQ(paths.textResPath, "C:\\Prog\\French\\Backup\\a.ini");
  EXPECT_EQ(paths.controlPosPath, "C:\\Prog\\French\\Backup\\b.ini");
  EXPECT_EQ(paths.menuResPath, "C:\\Prog\\French\\Backup\\c.ini");
}

// The last five cases take the default branch, among them 2053, just past the last code, and -936,
// the default code with its sign flipped.
TEST(LanguageFolderName, TableOfCodes) {
  const struct {
    int code;
    const char* folder;
  } cases[] = {{918, "\\German"},   {936, "\\English"},   {968, "\\French"},   {972, "\\Spanish"},
               {978, "\\Italian"},  {988, "\\Portugal"},  {998, "\\Dutch"},    {1048, "\\Russian"},
               {1096, "\\Korea"},   {1097, "\\Japanese"}, {1512, "\\Turkish"}, {2051, "\\TChinese"},
               {2052, "\\Chinese"}, {7, "\\English"},     {0, "\\English"},    {-936, "\\English"},
               {2053, "\\English"}};
  for (const auto& c : cases) EXPECT_EQ(LanguageFolderName(c.code), c.folder) << c.code;
}

}  // namespace
}  // namespace program_folder
