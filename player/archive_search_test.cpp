/*
 * Builds small backup trees on disk and checks what the search functions list from them. The
 * fixture writes a Drives.ini that ties drive letters to directories of a test folder, so
 * C:\_VIDEO_BACKUP_\20130105 leads below disks/c there. Tests create entries through paths with
 * '/' and then ask for the same places in Windows form. The text helpers, such as SplitRecordName
 * and FormatSizeMb, are checked with plain values and need no tree.
 */
#include "player/archive_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/testing/test_folder.h"

namespace player {
namespace {

using ::testing::ElementsAre;

class ArchiveSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(program_.Sub("disks/c"));
    std::filesystem::create_directories(program_.Sub("disks/d"));
    std::filesystem::create_directories(program_.Sub("disks/f"));
    // D and G point to directories that exist, so only their kind can keep them out of the fixed
    // disks. E has no kind but its directory is not created. That leaves C and F, in this order.
    program_.Write("Drives.ini", "[Drives]\r\nC=" + program_.Sub("disks/c") +
                                     "\r\nD=" + program_.Sub("disks/d") +
                                     ",removable\r\nE=" + program_.Sub("disks/missing") +
                                     "\r\nF=" + program_.Sub("disks/f") +
                                     "\r\nG=" + program_.Sub("disks/f") + ",remote\r\n");
  }
  // A file below drive C's directory.
  void WriteOnC(const std::string& relative, const std::string& content = "x") {
    // Some tests write into channel folders they have not made, so they rely on Write to create
    // missing parents.
    program_.Write("disks/c/" + relative, content);
  }
  void MakeFolderOnC(const std::string& relative) {
    std::filesystem::create_directories(program_.Sub("disks/c/" + relative));
  }

  platform::testing::TestProgramFolder program_;
};

TEST_F(ArchiveSearchTest, OnlyPresentFixedDisksAreOffered) {
  EXPECT_THAT(FixedDiskLetters(), ElementsAre("C", "F"));
}

TEST_F(ArchiveSearchTest, DayFolderFromTheDate) {
  platform::SYSTEMTIME date{};
  date.wYear = 2013;
  date.wMonth = 1;
  date.wDay = 5;
  // The late hour must leave no trace in the day text; month 1 and day 5 must come out padded, as
  // 01 and 05.
  date.wHour = 23;
  EXPECT_EQ(DayText(date), "20130105");
  EXPECT_EQ(BackupDayFolder("D", "20130105"), "D:\\_VIDEO_BACKUP_\\20130105");
}

TEST_F(ArchiveSearchTest, SubFoldersAreListedWithoutFiles) {
  MakeFolderOnC("_VIDEO_BACKUP_/20130105/Shop/CH01");
  MakeFolderOnC("_VIDEO_BACKUP_/20130105/Shop/CH02");
  MakeFolderOnC("_VIDEO_BACKUP_/20130105/Depot");
  // A file beside the server folders, which must not be taken for a server.
  WriteOnC("_VIDEO_BACKUP_/20130105/notes.txt");
  auto servers = ListSubFolders("C:\\_VIDEO_BACKUP_\\20130105");
  // Sorted here so that this test is about membership alone; the order has its own test below.
  std::sort(servers.begin(), servers.end());
  EXPECT_THAT(servers, ElementsAre("Depot", "Shop"));
  auto channels = ListSubFolders("C:\\_VIDEO_BACKUP_\\20130105\\Shop");
  std::sort(channels.begin(), channels.end());
  EXPECT_THAT(channels, ElementsAre("CH01", "CH02"));
  // A day that was never created and a drive whose directory is missing both give an empty list,
  // not an error.
  EXPECT_TRUE(ListSubFolders("C:\\_VIDEO_BACKUP_\\20130106").empty());
  EXPECT_TRUE(ListSubFolders("E:\\_VIDEO_BACKUP_\\20130105").empty());
}

// On this file system a backslash may be part of a name; in the tree's
// paths it separates levels, so such a name would list other folders.
TEST_F(ArchiveSearchTest, NamesHoldingABackslashAreNotLevelsOfTheTree) {
  // One directory whose name holds the backslashes. Read as levels from the day folder it would
  // climb two up, to the top of C, and down into outside.
  MakeFolderOnC("_VIDEO_BACKUP_/20130105/..\\..\\outside/CH01");
  MakeFolderOnC("_VIDEO_BACKUP_/20130105/Shop/CH01");
  // The place such a name would lead to really exists, so following it would find something and
  // not fail by luck.
  MakeFolderOnC("outside/CH01");
  WriteOnC("outside/CH01/a-1.mp4");
  // From Shop it takes three steps up to reach the top of C. The name does contain "-1.mp4", so
  // only its backslashes can keep it out of the search below.
  WriteOnC("_VIDEO_BACKUP_/20130105/Shop/..\\..\\..\\outside\\CH01\\a-1.mp4");
  EXPECT_THAT(ListSubFolders("C:\\_VIDEO_BACKUP_\\20130105"), ElementsAre("Shop"));
  EXPECT_THAT(ListSubFolders("C:\\_VIDEO_BACKUP_\\20130105\\Shop"), ElementsAre("CH01"));
  EXPECT_TRUE(FindRecordings("C:\\_VIDEO_BACKUP_\\20130105\\Shop", 0).empty());
}

TEST_F(ArchiveSearchTest, NamesAreOrderedWithoutCaseThenByByte) {
  // Each pair pins one rule. "annex" precedes "Depot" although 'D' is the smaller byte; "CH10"
  // precedes "CH2" because digits are not read as numbers; "Shop" precedes "shop" only through the
  // byte tie-break. "Ab" before "A_" shows that letters compare as capitals: 'B' is 0x42 and '_'
  // 0x5F, while 'b' would be 0x62.
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"annex", "Depot"}, {"CH01", "ch02"},  {"CH10", "CH2"}, {"Shop", "shop"},
      {"Shop", "Shop1"},  {"Z", "\xc3\xa9"}, {"", "a"},       {"Ab", "A_"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(ListedBefore(c.before, c.after)) << c.before << " " << c.after;
    EXPECT_FALSE(ListedBefore(c.after, c.before)) << c.after << " " << c.before;
  }
  // A name never precedes itself; std::sort needs such a strict order.
  EXPECT_FALSE(ListedBefore("Shop", "Shop"));
}

// Created in sorted order, a few dozen names come back from a directory in
// the file system's own order (hash order on ext4, newest first on tmpfs).
TEST_F(ArchiveSearchTest, ServersChannelsAndFilesAreListedInOrder) {
  const std::string day = "_VIDEO_BACKUP_/20130105/";
  std::vector<std::string> servers = {"annex", "Depot", "shop"};
  std::vector<std::string> channels, files;
  // Each round stands for one hour, i - 1, and adds two half-hour files. Round 1 gives channel
  // "CH01" and the files starting 20130105000000 and 20130105003000; round 2 gives "ch02".
  // Channels and files are thus built in the expected order without calling ListedBefore.
  for (int i = 1; i <= 24; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    servers.push_back("Site " + n);
    channels.push_back((i % 2 ? "CH" : "ch") + n);
    char name[64];
    std::snprintf(name, sizeof name, "20130105%02d0000-20130105%02d3000-1.mp4", i - 1, i - 1);
    files.emplace_back(name);
    std::snprintf(name, sizeof name, "20130105%02d3000-20130105%02d5959-1.mp4", i - 1, i - 1);
    files.emplace_back(name);
  }
  // The expected server order comes from ListedBefore itself, so it is only as good as the pairs
  // checked in the test above.
  std::sort(servers.begin(), servers.end(), ListedBefore);
  for (const std::string& server : servers) MakeFolderOnC(day + server);
  const std::string depot = day + "Depot/";
  for (const std::string& channel : channels) MakeFolderOnC(depot + channel);
  const std::string channelFolder = depot + "CH01/";
  for (const std::string& file : files) WriteOnC(channelFolder + file);
  // Another record type in the same folder, which index 0 must leave out.
  WriteOnC(day + "Depot/CH01/20130105120000-20130105123000-2.mp4");

  EXPECT_EQ(ListSubFolders("C:\\_VIDEO_BACKUP_\\20130105"), servers);
  EXPECT_EQ(ListSubFolders("C:\\_VIDEO_BACKUP_\\20130105\\Depot"), channels);
  std::vector<std::string> found;
  for (const FoundRecording& f : FindRecordings("C:\\_VIDEO_BACKUP_\\20130105\\Depot\\CH01", 0)) {
    found.push_back(f.name);
  }
  EXPECT_EQ(found, files);
}

TEST_F(ArchiveSearchTest, RecordTypePatternCountsFromOne) {
  EXPECT_EQ(RecordTypePattern(0), "-1.mp4");
  EXPECT_EQ(RecordTypePattern(4), "-5.mp4");
  EXPECT_EQ(RecordTypePattern(-1), "-0.mp4");
}

TEST_F(ArchiveSearchTest, NamesSplitAtTheirHyphens) {
  struct Case {
    const char* name;
    const char* start;
    const char* end;
    const char* type;
  };
  // With a single hyphen the first is also the last, so "x-3.mp4" has an empty end. Further
  // hyphens stay in the end, as in "b-c". The type stops at the last dot, hence "1.mp4" before
  // ".part", and is empty when there is no dot.
  const Case cases[] = {
      {"20130105083000-20130105090000-2.mp4", "20130105083000", "20130105090000", "2"},
      {"x-3.mp4", "x", "", "3"},
      {"a-b-c-1.mp4", "a", "b-c", "1"},
      {"a-1.mp4.part", "a", "", "1.mp4"},
      {"a-b-1", "a", "b", ""},
  };
  for (const Case& c : cases) {
    const RecordNameParts parts = SplitRecordName(c.name);
    EXPECT_EQ(parts.start, c.start) << c.name;
    EXPECT_EQ(parts.end, c.end) << c.name;
    EXPECT_EQ(parts.type, c.type) << c.name;
  }
}

TEST_F(ArchiveSearchTest, SizesInMegabytes) {
  // A megabyte is 1048576 bytes here, so 1572864 gives 1.5. In the last case 5 GiB is 0x140000000;
  // the cast keeps 0x40000000, which is 1 GiB or 1024 MB.
  EXPECT_EQ(FormatSizeMb(1572864), "1.500000 MB");
  EXPECT_EQ(FormatSizeMb(0), "0.000000 MB");
  // The low 32 bits of a 5 GiB file.
  EXPECT_EQ(FormatSizeMb(static_cast<std::uint32_t>(5ULL << 30)), "1024.000000 MB");
}

TEST_F(ArchiveSearchTest, FindListsFilesOfTheSelectedRecordType) {
  const std::string channel = "_VIDEO_BACKUP_/20130105/Shop/CH01/";
  WriteOnC(channel + "20130105083000-20130105090000-2.mp4", std::string(1572864, 'v'));
  WriteOnC(channel + "20130105090000-20130105093000-1.mp4");
  WriteOnC(channel + "x-2.mp4");
  // The pattern may stand anywhere in the name, so this file is found, while the capital extension
  // on the next line is not matched.
  WriteOnC(channel + "a-2.mp4.part");
  WriteOnC(channel + "upper-2.MP4");
  // The name matches, but a folder is not a recording.
  MakeFolderOnC(channel + "folder-2.mp4");

  // Index 1 selects "-2.mp4".
  auto found = FindRecordings("C:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01", 1);
  std::sort(found.begin(), found.end(),
            [](const FoundRecording& a, const FoundRecording& b) { return a.name < b.name; });
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "20130105083000-20130105090000-2.mp4");
  EXPECT_EQ(found[0].sizeText, "1.500000 MB");
  EXPECT_EQ(found[0].start, "20130105083000");
  EXPECT_EQ(found[0].end, "20130105090000");
  EXPECT_EQ(found[1].name, "a-2.mp4.part");
  EXPECT_EQ(found[2].name, "x-2.mp4");
  EXPECT_EQ(found[2].start, "x");
  EXPECT_EQ(found[2].end, "");

  found = FindRecordings("C:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01", 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "20130105090000-20130105093000-1.mp4");
  // No entry selected means "-0.mp4", which no file here contains; the line after asks for a
  // channel folder that does not exist.
  EXPECT_TRUE(FindRecordings("C:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01", -1).empty());
  EXPECT_TRUE(FindRecordings("C:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH09", 1).empty());
}

TEST_F(ArchiveSearchTest, FiveGigabyteFileShowsItsLow32Bits) {
  const std::string channel = "_VIDEO_BACKUP_/20130105/Shop/CH01/";
  // The file has to exist first, because truncate changes a file's length but does not create one.
  WriteOnC(channel + "big-1.mp4", "");
  // Sparse: no disk space is used.
  ASSERT_EQ(truncate(program_.Sub("disks/c/" + channel + "big-1.mp4").c_str(), 5LL << 30), 0);
  const auto found = FindRecordings("C:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01", 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].sizeText, "1024.000000 MB");
}

}  // namespace
}  // namespace player
