/*
 * Feeds ReadHostIni small files and checks which sections become records, what the fields hold,
 * and the wording and order of the problems. The fixture writes the text, empties the problem list
 * and then parses, so the table-driven tests can loop over it without one case leaking into the
 * next. Problems are compared with the file's host path in front, although the reader is given the
 * Windows path.
 */
#include "host/host_ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/testing/test_folder.h"

namespace host {
namespace {

class HostIniTest : public ::testing::Test {
 protected:
  // The problems are cleared here because ReadHostIni gets the same vector on each call; a test
  // sees those of its last Read.
  std::vector<HostDeviceRecord> Read(const std::string& content) {
    folder_.Write("Host.ini", content);
    problems_.clear();
    return ReadHostIni(folder_.Path() + "\\Host.ini", &problems_);
  }
  std::string File() const { return folder_.Sub("Host.ini"); }

  platform::testing::TestFolder folder_;
  std::vector<std::string> problems_;
};

// Port and DeviceType are given in the first section and absent in the second, so both the stored
// value and the 0 of a missing key are checked. 65535 is the highest port accepted.
TEST_F(HostIniTest, GoodSectionsBecomeRecords) {
  const auto records = Read(
      "[Gate]\nAddress=10.0.0.1\nPort=65535\nUser=admin\nPassword=pw\nDeviceType=4\n"
      "UseDns=1\nDnsAddress=dns.example\nDnsPort=0\n"
      "[yard]\nname=Back Yard\naddress=10.0.0.2\n");
  EXPECT_TRUE(problems_.empty());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(RecordName(records[0]), "Gate");
  EXPECT_EQ(records[0].wPort, 65535);
  EXPECT_EQ(records[0].wDeviceType, 4);
  EXPECT_EQ(records[0].wUseDns, 1);
  EXPECT_STREQ(records[0].szDnsAddress, "dns.example");
  EXPECT_EQ(RecordName(records[1]), "Back Yard");  // keys without regard to case
  EXPECT_EQ(records[1].wPort, 0);                  // no Port: 0 as before
  EXPECT_EQ(records[1].wDeviceType, 0);
}

// An unknown key is ignored, not fatal in itself. "Adress" costs the recorder only because no
// Address is left, hence two problems in that order, while "Pasword" and "Colour" leave one record
// each. The (Key?) hint appears for a near miss and is absent for "Colour".
TEST_F(HostIniTest, UnknownKeysAreNamedWithTheKeyTheyResemble) {
  const struct {
    const char* body;
    std::size_t records;
    std::vector<std::string> problems;
  } cases[] = {
      {"Adress=10.0.0.1",
       0,
       {"[Gate] Adress is not a Host.ini key (Address?); ignored",
        "[Gate] has no Address; recorder ignored"}},
      {"Address=10.0.0.1\nPasword=x",
       1,
       {"[Gate] Pasword is not a Host.ini key (Password?); ignored"}},
      {"Address=10.0.0.1\nColour=red", 1, {"[Gate] Colour is not a Host.ini key; ignored"}},
      {"address=10.0.0.1\nDEVICETYPE=5", 1, {}},
  };
  for (const auto& c : cases) {
    const auto records = Read(std::string("[Gate]\n") + c.body + "\n");
    EXPECT_EQ(records.size(), c.records) << c.body;
    // Stops the test on a wrong count, as the loop below indexes problems_ by the expected size.
    ASSERT_EQ(problems_.size(), c.problems.size()) << c.body;
    for (std::size_t i = 0; i < c.problems.size(); ++i)
      EXPECT_EQ(problems_[i], File() + ": " + c.problems[i]) << c.body;
  }
}

TEST_F(HostIniTest, BadSectionsAreLeftOutAndNamed) {
  // 65536 and 65537 would turn into 0 and 1 if cut to 16 bits, both acceptable values, so these
  // cases fail should the range check ever come after the narrowing. "80x" checks that digits
  // followed by other text are refused as a whole.
  const struct {
    const char* body;
    const char* problem;
  } cases[] = {
      {"Port=9000", "[Bad] has no Address; recorder ignored"},
      {"Address=a\nPort=abc",
       "[Bad] Port \"abc\" is not a port number (0-65535); recorder ignored"},
      {"Address=a\nPort=65536", "[Bad] Port \"65536\" is not a port number (0-65535)"},
      {"Address=a\nPort=-1", "[Bad] Port \"-1\" is not a port number"},
      {"Address=a\nPort=80x", "[Bad] Port \"80x\" is not a port number"},
      {"Address=a\nDnsPort=99999", "[Bad] DnsPort \"99999\" is not a port number"},
      {"Address=a\nDeviceType=6",
       "[Bad] DeviceType \"6\" is not a known device type (0, 1, 2, 3, 4, 5); recorder ignored"},
      {"Address=a\nDeviceType=one", "[Bad] DeviceType \"one\" is not a known device type"},
      {"Address=a\nDeviceType=65537", "[Bad] DeviceType \"65537\" is not a known device type"},
      {"Address=a\nName="
       "0123456789012345678901234567890123456789"
       "0123456789012345678901234567890123456789",
       "[Bad] Name is 80 bytes long, longer than the 79 its field holds; recorder ignored"},
      {"Address=0123456789012345678901234567890123456789",
       "[Bad] Address is 40 bytes long, longer than the 39 its field holds"},
      {"Address=a\nPassword=0123456789012345678901234567890123456789xyz",
       "[Bad] Password is 43 bytes long"},
  };
  for (const auto& c : cases) {
    // The bad section stands between two good ones: both must survive, which shows that a refused
    // section neither ends the reading nor spills its keys into the next.
    const auto records =
        Read(std::string("[Before]\nAddress=1\n[Bad]\n") + c.body + "\n[After]\nAddress=2\n");
    ASSERT_EQ(records.size(), 2u) << c.body;
    EXPECT_EQ(RecordName(records[0]), "Before");
    EXPECT_EQ(RecordName(records[1]), "After");
    ASSERT_EQ(problems_.size(), 1u) << c.body;
    // Compared as a prefix, since some of the expected texts stop before the end of the message.
    EXPECT_EQ(problems_[0].rfind(File() + ": " + c.problem, 0), 0u) << problems_[0];
  }
  // The longest texts that fit are taken whole.
  const auto records =
      Read("[" + std::string(79, 'n') + "]\nAddress=" + std::string(39, 'a') + "\nPort=0\n");
  // 79 bytes of name and 39 of address are the limits named in the problems above, one less than
  // the 80 and 40 refused there. The name comes from the section here, so the limit is met without
  // a Name key.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(RecordName(records[0]), std::string(79, 'n'));
  EXPECT_TRUE(problems_.empty());
}

// Unlike a bad Port, a bad PiecesAtOnce does not cost the recorder: the record is kept with 0,
// which stands for the default, and one problem says so. An empty value counts as no value and
// gives no problem. "12" checks that the number is judged whole, not by its first digit.
TEST_F(HostIniTest, PiecesAtOnceIsTakenOrTheDefaultWithAProblem) {
  const struct {
    const char* line;
    int stored;  // 0: the engine's default
    const char* problem;
  } cases[] = {
      {"", 0, nullptr},
      {"PiecesAtOnce=1", 1, nullptr},
      {"piecesatonce = 4", 4, nullptr},
      {"PiecesAtOnce=8", 8, nullptr},
      {"PiecesAtOnce=", 0, nullptr},
      {"PiecesAtOnce=0", 0, "[Gate] PiecesAtOnce \"0\" is not 1-8; the default 2 is used"},
      {"PiecesAtOnce=9", 0, "[Gate] PiecesAtOnce \"9\" is not 1-8; the default 2 is used"},
      {"PiecesAtOnce=12", 0, "[Gate] PiecesAtOnce \"12\" is not 1-8"},
      {"PiecesAtOnce=two", 0, "[Gate] PiecesAtOnce \"two\" is not 1-8"},
      {"PiecesAtOnce=-2", 0, "[Gate] PiecesAtOnce \"-2\" is not 1-8"},
  };
  for (const auto& c : cases) {
    const auto records = Read(std::string("[Gate]\nAddress=10.0.0.1\n") + c.line + "\n");
    ASSERT_EQ(records.size(), 1u) << c.line;
    EXPECT_EQ(records[0].bPiecesAtOnce, c.stored) << c.line;
    if (c.problem) {
      ASSERT_EQ(problems_.size(), 1u) << c.line;
      EXPECT_EQ(problems_[0].rfind(File() + ": " + c.problem, 0), 0u) << problems_[0];
    } else {
      // problems_[0] is evaluated only when the expectation fails, and then the vector is not
      // empty.
      EXPECT_TRUE(problems_.empty()) << c.line << ": " << problems_[0];
    }
  }
}

// Section names are compared without regard to case, so [GATE] repeats [Gate] and its address is
// dropped. [Other] is a new section, but its Name equals the name [Yard] got from its header, so
// it is dropped as well. In both cases the earlier one wins.
TEST_F(HostIniTest, RepeatedSectionsAndNamesCountOnce) {
  const auto records = Read(
      "[Gate]\nAddress=10.0.0.1\n"
      "[Yard]\nAddress=10.0.0.2\n"
      "[GATE]\nAddress=10.0.0.3\n"
      "[Other]\nName=Yard\nAddress=10.0.0.4\n");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[0].szAddress, "10.0.0.1");
  EXPECT_STREQ(records[1].szAddress, "10.0.0.2");
  ASSERT_EQ(problems_.size(), 2u);
  EXPECT_EQ(problems_[0], File() +
                              ": [GATE] at line 5 repeats [Gate] of line 1; ignored, only the "
                              "first counts");
  EXPECT_EQ(
      problems_[1],
      File() + ": [Other] recorder name \"Yard\" is already used by [Yard]; recorder ignored");
}

TEST_F(HostIniTest, UnreadableFileIsOneProblemAndMissingFileNone) {
  // The two lines before the semicolons take 17 bytes, so the file is 17 bytes over the limit. Its
  // [Gate] section is sound, yet nothing is taken from a file that is too large.
  Read("[Gate]\nAddress=1\n" + std::string(platform::kMaxIniFileSize, ';'));
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_EQ(problems_[0], File() +
                              ": not read (larger than 1048576 bytes); no recorders taken from "
                              "it");
  problems_.clear();
  EXPECT_TRUE(ReadHostIni(folder_.Path() + "\\None.ini", &problems_).empty());
  EXPECT_TRUE(problems_.empty());
}

}  // namespace
}  // namespace host
