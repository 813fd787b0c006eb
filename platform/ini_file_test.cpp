#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/testing/test_folder.h"

namespace platform {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("Syspara.ini",
                  "\xEF\xBB\xBF; settings\r\n"
                  "[System]\r\n"
                  "  Language = 2052  \r\n"
                  "Name=\"  quoted value \"\r\n"
                  "Single='one'\r\n"
                  "Half=\"open\r\n"
                  "Inner=a \"b\" c\r\n"
                  ";Commented=1\r\n"
                  "Empty=\r\n"
                  "Dup=first\r\n"
                  "dup=second\r\n"
                  "Equals=a=b\r\n"
                  "NoEquals\r\n"
                  "[ LogFile ]\n"
                  "ToFile=1\n"
                  "[system]\n"
                  "Language=9999\n"
                  "Later=only in the second section\n"
                  "[Numbers]\n"
                  "Plain=42\nNeg=-7\nPlus=+5\nTrail=12abc\nWord=abc\nBlank=\nSignOnly=-\n"
                  "Big=4294967297\n");
  }
  std::string File() const { return folder_.Path() + "\\SysPara.ini"; }
  testing::TestFolder folder_;
};

TEST_F(IniFileTest, Strings) {
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"system", "LANGUAGE", "2052"},  // names without case, blanks trimmed, BOM
      {"System", "Name", "  quoted value "},
      {"System", "Single", "one"},
      {"System", "Half", "\"open"},
      {"System", "Inner", "a \"b\" c"},
      {"System", "Commented", "dflt"},
      {"System", "Empty", ""},
      {"System", "Dup", "first"},
      {"System", "Equals", "a=b"},
      {"System", "NoEquals", "dflt"},
      {"System", "Later", "dflt"},  // only the first section of a name counts
      {"logfile", "ToFile", "1"},
      {"Missing", "ToFile", "dflt"},
      {"LogFile", "Missing", "dflt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadProfileString(c.section, c.key, "dflt", File()), c.expected)
        << c.section << "/" << c.key;
  }
  EXPECT_EQ(ReadProfileString("System", "Language", "dflt", folder_.Path() + "\\none.ini"), "dflt");
}

TEST_F(IniFileTest, LfOnlyAndNoFinalNewline) {
  folder_.Write("lf.ini", "[a]\nk=v\n[b]\nk=w");
  EXPECT_EQ(ReadProfileString("b", "k", "", folder_.Path() + "\\lf.ini"), "w");
  EXPECT_EQ(ReadProfileString("a", "k", "", folder_.Path() + "\\lf.ini"), "v");
}

TEST_F(IniFileTest, BufferCutToSizeMinusOne) {
  char buffer[8];
  std::memset(buffer, 'X', sizeof(buffer));
  EXPECT_EQ(GetPrivateProfileString("System", "Language", "", buffer, 3, File()), 2u);
  EXPECT_STREQ(buffer, "20");
  EXPECT_EQ(buffer[3], 'X');  // nothing past the buffer's size
  EXPECT_EQ(GetPrivateProfileString("System", "Language", "", buffer, 8, File()), 4u);
  EXPECT_STREQ(buffer, "2052");
  EXPECT_EQ(GetPrivateProfileString("System", "Language", "", buffer, 1, File()), 0u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(GetPrivateProfileString("System", "Nope", "defaultvalue", buffer, 8, File()), 7u);
  EXPECT_STREQ(buffer, "default");
  EXPECT_EQ(GetPrivateProfileString("System", "Language", "", buffer, 0, File()), 0u);
}

TEST_F(IniFileTest, Integers) {
  struct Case {
    const char* key;
    int expected;
  } cases[] = {
      {"Plain", 42}, {"Neg", -7},     {"Plus", 5},     {"Trail", 12}, {"Word", 0},
      {"Blank", 99}, {"SignOnly", 0}, {"Missing", 99}, {"Big", 1},  // wraps at 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPrivateProfileInt("numbers", c.key, 99, File()), c.expected) << c.key;
  }
  EXPECT_EQ(GetPrivateProfileInt("System", "Language", 0, File()), 2052);
}

TEST_F(IniFileTest, WholeSection) {
  auto entries = ReadProfileSection("SYSTEM", File());
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>("Language", "2052")));
  int dups = 0;
  for (const auto& [key, value] : entries) {
    if (key == "Dup" || key == "dup") {
      ++dups;
      EXPECT_EQ(value, "first");
    }
    EXPECT_NE(key, "Later");
  }
  EXPECT_EQ(dups, 1);
  EXPECT_TRUE(ReadProfileSection("Missing", File()).empty());
}

TEST_F(IniFileTest, SectionNamesInFileOrderEachOnce) {
  EXPECT_EQ(ReadProfileSectionNames(File()),
            (std::vector<std::string>{"System", "LogFile", "Numbers"}));
  folder_.Write("odd.ini", ";[Commented]\n[]\n[ Open\n  [Host One]  \nkey=[not a section]\n");
  EXPECT_EQ(ReadProfileSectionNames(folder_.Path() + "\\odd.ini"),
            (std::vector<std::string>{"Open", "Host One"}));
  EXPECT_TRUE(ReadProfileSectionNames(folder_.Path() + "\\none.ini").empty());
}

}  // namespace
}  // namespace platform
