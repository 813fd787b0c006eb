/*
 * Tests the line format by itself and then the life of a manifest on a simulated drive: no
 * manifest, two pieces added, one landed again, one removed. The steps of that last test build on
 * each other, so their order matters. No piece files are created, as adding an entry records the
 * hash and length it is given without looking at the piece.
 */
#include "storage/day_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "storage/testing/test_drives.h"

namespace storage {
namespace {

namespace fs = std::filesystem;

// Two different hashes, so that a replaced value can be told from the old one.
constexpr const char* kHexA = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kHexB = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ManifestLine, EscapesAsSha256sumAndReadsBack) {
  struct Case {
    std::string name;
    std::string line;
  };
  // Blanks need no escape, even in the channel name. Line feed, backslash and carriage return each
  // do, and put one backslash at the start of the line however many there are.
  const Case cases[] = {
      {"CH01/a.mp4", std::string(kHexA) + "  CH01/a.mp4\n"},
      {"CH 01/a b.mp4", std::string(kHexA) + "  CH 01/a b.mp4\n"},
      {"CH\n01/a.mp4", "\\" + std::string(kHexA) + "  CH\\n01/a.mp4\n"},
      {"CH\\01/a\r.mp4", "\\" + std::string(kHexA) + "  CH\\\\01/a\\r.mp4\n"},
  };
  for (const Case& c : cases) {
    const std::string line = ManifestLine(kHexA, c.name);
    EXPECT_EQ(line, c.line) << c.name;
    std::string hex;
    std::string name;
    // The parser takes a line without its line feed, as the reader of the lists hands it over.
    ASSERT_TRUE(ParseManifestLine(line.substr(0, line.size() - 1), &hex, &name)) << c.name;
    EXPECT_EQ(hex, kHexA);
    EXPECT_EQ(name, c.name);
  }
}

TEST(ManifestLine, RefusesOtherShapes) {
  // In order: nothing at all, an empty first field, a first field that is not hex, no gap and name
  // after the hash, and an escape that does not exist.
  const std::string lines[] = {"", "  CH01/a.mp4", "not-hex  CH01/a.mp4", kHexA, "\\abc  bad\\q"};
  for (const std::string& line : lines) {
    std::string hex;
    std::string name;
    EXPECT_FALSE(ParseManifestLine(line, &hex, &name)) << line;
  }
}

TEST(DayManifest, AppendsReadsReplacesAndRemoves) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  // The Windows form of the folder created on the next line; its trailing backslash must not end
  // up doubled in the paths.
  const std::string folder = "D:\\_VIDEO_BACKUP_\\20130105\\Shop\\";
  fs::create_directories(d / "_VIDEO_BACKUP_" / "20130105" / "Shop");
  EXPECT_FALSE(ReadManifest(folder).has_value());

  ASSERT_TRUE(AppendManifestEntry(folder, {"CH01", "a.mp4", kHexA, 3}, true));
  ASSERT_TRUE(AppendManifestEntry(folder, {"CH02", "b.mp4", kHexB, 0}, true));
  const fs::path hashes = d / "_VIDEO_BACKUP_" / "20130105" / "Shop" / kManifestFileName;
  EXPECT_EQ(ReadText(hashes),
            std::string(kHexA) + "  CH01/a.mp4\n" + std::string(kHexB) + "  CH02/b.mp4\n");

  // Landed again: one line for the name, with the new hash.
  ASSERT_TRUE(AppendManifestEntry(folder, {"CH01", "a.mp4", kHexB, 7}, true));
  auto entries = ReadManifest(folder);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  // The piece that landed again has moved behind the other, so b.mp4 is now first.
  EXPECT_EQ((*entries)[0].file, "b.mp4");
  EXPECT_EQ((*entries)[1].sha256, kHexB);
  EXPECT_EQ((*entries)[1].length, 7u);

  // ListedSha256 reads the same folder without the trailing backslash, so this covers the other
  // form too.
  EXPECT_EQ(ListedSha256(folder + "CH01\\a.mp4"), kHexB);
  EXPECT_EQ(ListedSha256(folder + "CH03\\a.mp4"), "");

  ASSERT_TRUE(RemoveManifestEntries(folder, {{"CH01", "a.mp4"}}, true));
  entries = ReadManifest(folder);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].channel, "CH02");
  // A length of 0 is a recorded length and not the same as having none.
  EXPECT_EQ((*entries)[0].length, 0u);
  // The temporary file of the rewrite has become the list and must not remain beside it.
  EXPECT_FALSE(fs::exists(hashes.string() + ".new"));
}

}  // namespace
}  // namespace storage
