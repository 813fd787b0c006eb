/*
 * Runs SetPiecesAtOnce on a real Host.ini in a test folder and compares the whole content
 * afterwards. One test makes two edits in a row and reads the result back through ReadHostIni,
 * which holds writer and reader to the same key and recorder names. The other passes refused
 * arguments and a missing file and expects an error text.
 */
#include "host/host_ini_edit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/host_ini.h"
#include "platform/testing/test_folder.h"

namespace host {
namespace {

class HostIniEditTest : public ::testing::Test {
 protected:
  std::string WindowsPath() const { return folder_.Path() + "\\Host.ini"; }
  std::string Content() const { return folder_.Read("Host.ini"); }

  platform::testing::TestFolder folder_;
};

// [Gate] has neither Name nor PiecesAtOnce and [yard] has both, so one file covers adding and
// replacing the key and both ways a recorder gets its name.
constexpr const char* kFile =
    "; the recorders\r\n"
    "[Gate]\r\n"
    "Address=10.0.0.1\r\n"
    "Password=secret\r\n"
    "[yard]\r\n"
    "Name=Back Yard\r\n"
    "Address=10.0.0.2\r\n"
    "PiecesAtOnce=3\r\n";

TEST_F(HostIniEditTest, SetsTheKeyOfTheNamedRecorderOnlyAndKeepsTheRest) {
  // The file starts as 0644, so the mode check at the end passes only if the replacement set 0600.
  folder_.Write("Host.ini", kFile);
  ::chmod(folder_.Sub("Host.ini").c_str(), 0644);
  std::string error;
  ASSERT_TRUE(SetPiecesAtOnce(WindowsPath(), "Gate", 4, &error)) << error;
  ASSERT_TRUE(SetPiecesAtOnce(WindowsPath(), "Back Yard", 1, &error)) << error;
  // A new key goes right below its section header, an existing one changes where it stands.
  EXPECT_EQ(Content(),
            "; the recorders\r\n"
            "[Gate]\r\n"
            "PiecesAtOnce=4\r\n"
            "Address=10.0.0.1\r\n"
            "Password=secret\r\n"
            "[yard]\r\n"
            "Name=Back Yard\r\n"
            "Address=10.0.0.2\r\n"
            "PiecesAtOnce=1\r\n");
  const auto records = ReadHostIni(WindowsPath(), nullptr);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].bPiecesAtOnce, 4);
  EXPECT_EQ(records[1].bPiecesAtOnce, 1);
  // It holds passwords: its owner alone reads the new file.
  struct stat st {};
  ASSERT_EQ(::stat(folder_.Sub("Host.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HostIniEditTest, RefusesWhatItCannotSetAndLeavesTheFile) {
  folder_.Write("Host.ini", kFile);
  const struct {
    const char* recorder;
    int pieces;
    const char* error;
  } cases[] = {
      {"Gate", 0, "pieces at once must be 1-8"},
      {"Gate", 9, "pieces at once must be 1-8"},
      {"yard", 2, "no recorder \"yard\" in "},  // the section of a named recorder
      {"Nobody", 2, "no recorder \"Nobody\" in "},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(SetPiecesAtOnce(WindowsPath(), c.recorder, c.pieces, &error)) << c.recorder;
    // A match at position 0 means a prefix: the unknown-recorder text goes on with the file's
    // path.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(Content(), kFile);
  }
  std::string error;
  EXPECT_FALSE(SetPiecesAtOnce(folder_.Path() + "\\None.ini", "Gate", 2, &error));
  EXPECT_NE(error.find("not read"), std::string::npos) << error;
}

}  // namespace
}  // namespace host
