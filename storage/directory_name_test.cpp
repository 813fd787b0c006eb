/*
 * Checks the mapping from names to folder names by exact spellings, by distinctness, by reading
 * names back and by a sweep over the 256 byte values. NameOfSafeDirectory serves as the inverse: a
 * round trip over random names shows that nothing is lost, and a list of malformed folders shows
 * that it refuses what the forward direction cannot make. The last test covers ChannelFolderNames,
 * where the folder of one channel depends on the names of the others.
 */
#include "storage/directory_name.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace storage {
namespace {

// The trailing run is escaped byte by byte, so "name. . " ends in four escapes, while the dot and
// blank inside "a.b c" stay. The NUL case passes its length, 14, because a plain literal would end
// at the zero byte.
TEST(SafeDirectoryName, KeepsOrdinaryNamesAndEscapesWhatWindowsRefuses) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Shop", "Shop"},
      {"CH01", "CH01"},
      {"Front door (2)", "Front door (2)"},
      {"Cam\xe9ra", "Cam\xe9ra"},  // code-page bytes stay
      {".hidden", ".hidden"},
      {"a.b c", "a.b c"},
      {"..\\..\\Windows", "..%5C..%5CWindows"},
      {"../../etc", "..%2F..%2Fetc"},
      {"a:b*c?d\"e<f>g|h", "a%3Ab%2Ac%3Fd%22e%3Cf%3Eg%7Ch"},
      {std::string("tab\there\nnul\0x", 14), "tab%09here%0Anul%00x"},
      {"100%", "100%25"},
      {"name. . ", "name%2E%20%2E%20"},
      {"trailing.", "trailing%2E"},
      {"", "%"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "%2E%2E%2E"},
      {"   ", "%20%20%20"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SafeDirectoryName(c.in), c.out) << "input: " << c.in;
  }
}

// Names that one folder served before: each must get a folder of its own.
TEST(SafeDirectoryName, DifferentNamesNeverShareAFolder) {
  // "a/b" and "a%2Fb" meet here because the first turns into the spelling of the second; they stay
  // apart since '%' is escaped too, giving "a%2Fb" and "a%252Fb".
  const std::string names[] = {"a/b", "a:b", "a_b", "a%2Fb", "a%3Ab", "a\\b", "a*b",
                               ".",   "..",  "...", "_",     "",      "%",    "%25",
                               "a",   "a.",  "a ",  "a. ",   "cam",   "CAM",  "Cam"};
  // The set compares byte for byte, so "cam", "CAM" and "Cam" count as three folders here; case is
  // ignored only by ChannelFolderNames.
  std::set<std::string> folders;
  for (const std::string& name : names) {
    EXPECT_TRUE(folders.insert(SafeDirectoryName(name)).second)
        << "'" << name << "' shares folder " << SafeDirectoryName(name);
  }
}

// The mapping is one-to-one when every name comes back unchanged.
TEST(SafeDirectoryName, EveryNameCanBeReadBackFromItsFolder) {
  // The fixed seed gives the same names on every run, so a failure can be repeated.
  std::mt19937 random(13);
  // The zero byte is appended on its own, since the conversion from a literal would stop at it.
  const std::string alphabet = std::string("aZ09 .%_-\\/:*?\"<>|\t\x7f\xe9") + '\0';
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    // Lengths run from 0 to 6, so the empty name and names made wholly of dots and blanks turn up
    // as well.
    const int length = static_cast<int>(random() % 7);
    for (int i = 0; i < length; ++i) name.push_back(alphabet[random() % alphabet.size()]);
    EXPECT_EQ(NameOfSafeDirectory(SafeDirectoryName(name)), name);
  }
}

// "%41" stands for a letter that is never escaped and "%2f" has a lower-case digit; accepting
// either would give one name two folders.
TEST(SafeDirectoryName, AFolderItCannotHaveMadeNamesNothing) {
  const std::string folders[] = {"%41", "%2f",   "a%2",  "%%",    "a%", "%G0", "name.",
                                 "a ",  "%2E%2", "%%25", "a%7cb", "..", "."};
  for (const std::string& folder : folders)
    EXPECT_EQ(NameOfSafeDirectory(folder), std::nullopt) << folder;
  EXPECT_EQ(NameOfSafeDirectory("%"), "");
}

TEST(SafeDirectoryName, NeverYieldsASeparatorOrAParentReference) {
  for (int a = 0; a < 256; ++a) {
    for (const char* suffix : {"", ".", "..", "\\.."}) {
      // The count-and-character constructor keeps a zero byte as a name of length one when a is 0.
      const std::string name = std::string(1, static_cast<char>(a)) + suffix;
      const std::string safe = SafeDirectoryName(name);
      EXPECT_EQ(safe.find_first_of("\\/:"), std::string::npos) << a;
      EXPECT_NE(safe, ".");
      EXPECT_NE(safe, "..");
      EXPECT_FALSE(safe.empty());
      EXPECT_NE(safe.back(), '.');
      EXPECT_NE(safe.back(), ' ');
    }
  }
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

// In the case with "Camera (2)", the name made for channel 2 equals the one channel 3 brought
// along, so both get their number added: "Camera (2) (2)" and "Camera (2) (3)".
TEST(ChannelFolderNames, SharedNamesGetTheirChannelAndEveryFolderIsItsOwn) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> folders;
  } cases[] = {
      {{"Gate", "Yard", "CAM 3"}, {"Gate", "Yard", "CAM 3"}},
      {{"Camera", "Camera"}, {"Camera (1)", "Camera (2)"}},
      // The disks compare names without regard to case.
      {{"Camera", "CAMERA", "Door"}, {"Camera (1)", "CAMERA (2)", "Door"}},
      // A made name that another channel already has is made again.
      {{"Camera", "Camera", "Camera (2)"}, {"Camera (1)", "Camera (2) (2)", "Camera (2) (3)"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChannelFolderNames(c.names), c.folders) << ::testing::PrintToString(c.names);
  }
}

}  // namespace
}  // namespace storage
