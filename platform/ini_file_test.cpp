/*
 * Checks the INI parser, the editor and the profile readers, partly on files in a test folder and
 * partly on strings in memory. IniFileTest writes one file full of special cases before each test
 * and queries it through the reader functions. The IniDocumentTest cases parse strings directly,
 * apart from the one that saves and reloads a file. IniLimitsTest captures the debugger output to
 * see which refused files are reported, and how often.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/debug_output.h"
#include "platform/testing/test_folder.h"

namespace platform {
namespace {

// The googletest framework builds a new fixture object for each test, so SetUp writes the file
// afresh every time.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Line ends are mixed on purpose: CRLF up to "NoEquals", plain LF from "[ LogFile ]" on. The
    // second "[system]" holds values that must never be returned.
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
  // Differs from the name written in SetUp in the case of one letter and uses a backslash, so
  // these tests also need the path mapping to find the file.
  std::string File() const { return folder_.Path() + "\\SysPara.ini"; }
  testing::TestFolder folder_;
};

TEST_F(IniFileTest, Strings) {
  // The default "dflt" occurs nowhere in the file, which separates a key that is not found from
  // "Empty", which is found and gives "".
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
  // The last line has no '\n', so the parser must take the rest of the text as a line. Both
  // sections use the key k, so a lookup in the wrong one would show.
  folder_.Write("lf.ini", "[a]\nk=v\n[b]\nk=w");
  EXPECT_EQ(ReadProfileString("b", "k", "", folder_.Path() + "\\lf.ini"), "w");
  EXPECT_EQ(ReadProfileString("a", "k", "", folder_.Path() + "\\lf.ini"), "v");
}

TEST_F(IniFileTest, BufferCutToSizeMinusOne) {
  char buffer[8];
  // The filler makes a write past the given size visible; after the first call, index 3 must still
  // hold it.
  std::memset(buffer, 'X', sizeof(buffer));
  EXPECT_EQ(GetPrivateProfileString("System", "Language", "", buffer, 3, File()), 2u);
  EXPECT_STREQ(buffer, "20");
  EXPECT_EQ(buffer[3], 'X');  // nothing past the buffer's size
  EXPECT_EQ(GetPrivateProfileString("System", "Language", "", buffer, 8, File()), 4u);
  EXPECT_STREQ(buffer, "2052");
  // With size 1 there is room for the terminator only: the result is an empty string and a count
  // of 0.
  EXPECT_EQ(GetPrivateProfileString("System", "Language", "", buffer, 1, File()), 0u);
  EXPECT_STREQ(buffer, "");
  // The default is cut like a value from the file: 12 characters into 8 bytes leaves 7 and the
  // terminator.
  EXPECT_EQ(GetPrivateProfileString("System", "Nope", "defaultvalue", buffer, 8, File()), 7u);
  EXPECT_STREQ(buffer, "default");
  EXPECT_EQ(GetPrivateProfileString("System", "Language", "", buffer, 0, File()), 0u);
}

TEST_F(IniFileTest, Integers) {
  // The default passed is 99, which no row yields by conversion. It shows that "Blank" and
  // "Missing" take the default while "Word" and "SignOnly" convert to 0. "Big" is 2^32 + 1 and
  // wraps to 1.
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
  // The later "[system]" has 9999 for this key, so 2052 also proves that the first section is
  // used.
  EXPECT_EQ(GetPrivateProfileInt("System", "Language", 0, File()), 2052);
}

TEST_F(IniFileTest, WholeSection) {
  auto entries = ReadProfileSection("SYSTEM", File());
  // Fatal on failure, because entries[0] is read next.
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>("Language", "2052")));
  int dups = 0;
  for (const auto& [key, value] : entries) {
    // Either spelling counts, so a second entry for the repeated key would raise dups to 2
    // whichever name it was stored under.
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
  // In order: a header behind ';' is a comment, "[]" has no name to list, "[ Open" lacks its
  // bracket, "[Host One]" keeps its inner blank, and a bracket after '=' belongs to the value.
  folder_.Write("odd.ini", ";[Commented]\n[]\n[ Open\n  [Host One]  \nkey=[not a section]\n");
  EXPECT_EQ(ReadProfileSectionNames(folder_.Path() + "\\odd.ini"),
            (std::vector<std::string>{"Open", "Host One"}));
  EXPECT_TRUE(ReadProfileSectionNames(folder_.Path() + "\\none.ini").empty());
}

TEST(IniDocumentTest, ParsedFormKeepsEveryHeaderAndTheFirstKeys) {
  const IniDocument doc =
      IniDocument::Parse("k=before any section\n[A]\nx=1\nX=2\n[b]\ny=3\n\n[a]\nx=9\nz=4\n[ B ]\n");
  ASSERT_EQ(doc.Sections().size(), 4u);
  EXPECT_EQ(doc.Sections()[2].name, "a");
  EXPECT_EQ(doc.Sections()[2].line, 8);
  EXPECT_EQ(doc.Sections()[3].name, "B");
  // Compares addresses, since names alone could not tell the first section from its later
  // namesake.
  EXPECT_EQ(doc.FindSection(" A "), &doc.Sections()[0]);
  EXPECT_EQ(doc.FindSection("B"), &doc.Sections()[1]);
  ASSERT_EQ(doc.Sections()[0].entries.size(), 1u);  // X repeats x
  ASSERT_NE(doc.FindValue("a", "X"), nullptr);
  EXPECT_EQ(*doc.FindValue("a", "X"), "1");
  EXPECT_EQ(doc.FindValue("a", "z"), nullptr);  // only in the later [a]
  EXPECT_EQ(doc.FindValue("none", "k"), nullptr);
}

// Set changes only the line readers take the key from, or adds one where
// they will look; everything else of the file stays byte for byte.
TEST(IniDocumentTest, SetWritesWhereTheReadersLook) {
  // Each row sets Language to 918 in "system". An existing header keeps its spelling, while a
  // replaced key line takes the spelling passed to Set. A new key goes directly under the header,
  // ahead of comments and other keys.
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  } cases[] = {
      {"empty file", "", "[system]\nLanguage=918\n"},
      {"key replaced, its spelling and blanks too", "[System]\r\n language = 936 \r\n",
       "[System]\r\nLanguage=918\r\n"},
      {"byte-order mark", "\xEF\xBB\xBF[system]\nLanguage=936\n",
       "\xEF\xBB\xBF[system]\nLanguage=918\n"},
      {"first of two sections", "[system]\nOther=1\n[system]\nLanguage=936\n",
       "[system]\nLanguage=918\nOther=1\n[system]\nLanguage=936\n"},
      {"first of two keys", "[system]\nLanguage=1\nlanguage=2\n",
       "[system]\nLanguage=918\nlanguage=2\n"},
      {"section added after a last line without its end", "; c\r\n[LogFile]\r\nToFile=1",
       "; c\r\n[LogFile]\r\nToFile=1\r\n[system]\r\nLanguage=918\r\n"},
      {"key before any section is not the section's", "Language=1\n",
       "Language=1\n[system]\nLanguage=918\n"},
      {"comment and blank lines kept", "[system]\n;Language=1\n\nx = y\n",
       "[system]\nLanguage=918\n;Language=1\n\nx = y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniDocument doc = IniDocument::Parse(c.before);
    ASSERT_TRUE(doc.Set("system", "Language", "918"));
    EXPECT_EQ(doc.Text(), c.after);
    // Looks in the document that was just edited, so it fails if Set changed the lines without
    // renewing the lookup tables.
    ASSERT_NE(doc.FindValue("system", "language"), nullptr);
    EXPECT_EQ(*doc.FindValue("system", "language"), "918");
    // Uses a fresh parse of the original, as doc has changed by now: text that is parsed and not
    // edited must come back unaltered.
    EXPECT_EQ(IniDocument::Parse(c.before).Text(), c.before);
  }
}

TEST(IniDocumentTest, SetRefusesWhatWouldReadBackOtherwise) {
  // Each row would read back as something else if it were written: "sys]tem" as the section "sys",
  // "Lang=uage" as the key "Lang", a quoted 918 without its quotes, and ";Language" as a comment.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"system", "Language", "918\n[other]"},
      {"system", "Language", "9\r18"},
      {"system", "Language", " 918"},
      {"system", "Language", "\"918\""},
      {"sys]tem", "Language", "918"},
      {"system\n", "Language", "918"},
      {" system", "Language", "918"},
      {"system", "Lang=uage", "918"},
      {"system", "", "918"},
      {"system", ";Language", "918"},
      {"system", "[Language", "918"},
      {"system", "Language ", "918"},
  };
  for (const Case& c : cases) {
    IniDocument doc = IniDocument::Parse("[system]\nLanguage=936\n");
    EXPECT_FALSE(doc.Set(c.section, c.key, c.value)) << c.section << "|" << c.key << "|" << c.value;
    // The unchanged text shows that the refusal came before any edit.
    EXPECT_EQ(doc.Text(), "[system]\nLanguage=936\n");
  }
}

TEST(IniDocumentTest, SaveReplacesTheFileTheReadersFind) {
  testing::TestFolder folder;
  folder.Write("Syspara.ini", "[System]\nLanguage=936\n");
  std::string error;
  // Loaded and saved as "SysPara.ini" though the file was written as "Syspara.ini". Reading the
  // first spelling back below shows that Save replaced that file and did not put a second one
  // beside it.
  std::optional<IniDocument> doc = LoadIniFile(folder.Path() + "\\SysPara.ini", &error);
  ASSERT_TRUE(doc) << error;
  ASSERT_TRUE(doc->Set("system", "Language", "2052"));
  const ReplaceResult saved = doc->Save(folder.Path() + "\\SysPara.ini");
  ASSERT_TRUE(saved.Ok()) << saved.Describe();
  EXPECT_EQ(folder.Read("Syspara.ini"), "[System]\nLanguage=2052\n");
  EXPECT_EQ(GetPrivateProfileInt("system", "Language", 0, folder.Path() + "\\SysPara.ini"), 2052);
  // The folder "gone" does not exist, and Save has to report that as a failure.
  EXPECT_FALSE(IniDocument().Save(folder.Path() + "\\gone\\SysPara.ini").Ok());
}

class IniLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback holds this, so TearDown must remove it before the fixture is destroyed.
    SetDebugOutputCapture([this](const std::string& text) {
      std::lock_guard lock(mutex_);
      output_ += text;
    });
  }
  void TearDown() override { SetDebugOutputCapture({}); }
  std::string Output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  testing::TestFolder folder_;
  std::mutex mutex_;
  std::string output_;
};

TEST_F(IniLimitsTest, FilesLargerThanTheCapAreRefusedWithAReason) {
  const std::string head = "[System]\nLanguage=2052\n";
  // The padding is one long comment line that brings the file to exactly kMaxIniFileSize bytes;
  // big.ini is one byte longer.
  std::string fits = head + std::string(kMaxIniFileSize - head.size(), ';');
  folder_.Write("fits.ini", fits);
  folder_.Write("big.ini", fits + ";");
  const std::string fitsPath = folder_.Path() + "\\fits.ini";
  const std::string bigPath = folder_.Path() + "\\big.ini";
  EXPECT_EQ(GetPrivateProfileInt("System", "Language", 7, fitsPath), 2052);
  EXPECT_EQ(GetPrivateProfileInt("System", "Language", 7, bigPath), 7);
  EXPECT_EQ(ReadProfileString("System", "Language", "d", bigPath), "d");
  EXPECT_TRUE(ReadProfileSectionNames(bigPath).empty());

  std::string error;
  // Starts as true so that the check below proves the call cleared it: a file that is too large
  // exists and is not missing.
  bool missing = true;
  EXPECT_FALSE(LoadIniFile(bigPath, &error, &missing));
  EXPECT_FALSE(missing);
  EXPECT_EQ(error, "larger than 1048576 bytes");
  // Said once, naming the file, however often it is asked.
  const std::string line = "INI file " + folder_.Sub("big.ini") + " not read: larger than";
  const std::string output = Output();
  ASSERT_NE(output.find(line), std::string::npos) << output;
  // First and last match at the same place means one report, although three readers failed on the
  // file above. The record of what was reported lasts for the whole process, so this relies on no
  // earlier report for the same path and reason.
  EXPECT_EQ(output.find(line), output.rfind(line));
  EXPECT_EQ(output.find("fits.ini"), std::string::npos);
}

TEST_F(IniLimitsTest, OnlyRegularFilesAreRead) {
  std::filesystem::create_directories(folder_.Sub("folder.ini"));
  ASSERT_EQ(mkfifo(folder_.Sub("fifo.ini").c_str(), 0600), 0);
  folder_.Write("real.ini", "[a]\nk=v\n");
  std::filesystem::create_symlink(folder_.Sub("real.ini"), folder_.Sub("link.ini"));
  for (const char* name : {"folder.ini", "fifo.ini"}) {
    std::string error;
    bool missing = true;
    // A FIFO with no writer would block a plain open.
    EXPECT_FALSE(LoadIniFile(folder_.Path() + "\\" + name, &error, &missing)) << name;
    EXPECT_EQ(error, "not a regular file") << name;
    EXPECT_FALSE(missing);
    EXPECT_EQ(ReadProfileString("a", "k", "d", folder_.Path() + "\\" + name), "d");
  }
  EXPECT_NE(Output().find("fifo.ini not read: not a regular file"), std::string::npos);
  // A link to a regular file is accepted, because open follows it and the type check sees the
  // target.
  EXPECT_EQ(ReadProfileString("a", "k", "d", folder_.Path() + "\\link.ini"), "v");

  std::string error;
  // Starts as false here, so only the call can have set it.
  bool missing = false;
  EXPECT_FALSE(LoadIniFile(folder_.Path() + "\\absent.ini", &error, &missing));
  EXPECT_TRUE(missing);
  EXPECT_EQ(Output().find("absent.ini"), std::string::npos);  // a missing file is normal
}

}  // namespace
}  // namespace platform
