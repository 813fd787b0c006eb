/*
 * Writes pieces through PieceWriter and judges the outcome from what is left on disk: the files
 * themselves, the manifest beside them and the verdict of the day checks. Most tests share a
 * fixture whose drive D stands behind the Windows-form paths given to the writer. They cover a
 * normal landing, a name already taken, a folder without a manifest and an abandoned piece. The
 * power-cut test instead uses a volume that loses unsynced writes, and compares the manifest with
 * the pieces that had finished before the cut.
 */
#include "storage/piece_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "storage/day_manifest.h"
#include "storage/piece_check.h"
#include "storage/testing/power_cut_volume.h"
#include "storage/testing/test_drives.h"

namespace storage {
namespace {

namespace fs = std::filesystem;

// The fixture's channel path must name this same folder, since tests write through one and look
// through the other.
constexpr const char* kDirectory = "D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01\\";
constexpr const char* kName = "20130105083000-20130105090000-2.mp4";
// SHA-256 of "abc".
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison in the test.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The order of the members matters: d is initialised by a call on drives, and channel is built
// from d.
struct PieceWriterTest : ::testing::Test {
  testing::TestDrives drives;
  fs::path d = drives.Add('D');
  fs::path channel = d / "_VIDEO_BACKUP_" / "20130105" / "Shop" / "CH01";
};

TEST_F(PieceWriterTest, LandsAHashedPieceInAFreshTree) {
  PieceWriter writer;
  ASSERT_TRUE(writer.PrepareFolder(kDirectory));
  ASSERT_TRUE(writer.Begin(kDirectory, kName));
  EXPECT_TRUE(fs::exists(channel / "~20130105083000-20130105090000-2.partial"));
  EXPECT_FALSE(fs::exists(channel / kName));
  // The three bytes are split over two writes, so the digest matches kAbc only when it runs on
  // across blocks.
  ASSERT_TRUE(writer.Write("a", 1));
  ASSERT_TRUE(writer.Write("bc", 2));
  ASSERT_EQ(writer.Finish(), PieceEnd::kLanded);

  EXPECT_EQ(ReadText(channel / kName), "abc");
  EXPECT_FALSE(fs::exists(channel / "~20130105083000-20130105090000-2.partial"));
  EXPECT_EQ(writer.Sha256Hex(), kAbc);
  // Each line is the hash, two spaces and the path relative to the server's folder, with a forward
  // slash, which is the form sha256sum reads. The list lies one level above the channel.
  EXPECT_EQ(ReadText(channel.parent_path() / kManifestFileName),
            std::string(kAbc) + "  CH01/" + kName + "\n");
  EXPECT_EQ(ReadText(channel.parent_path() / kLengthFileName),
            std::string("3  CH01/") + kName + "\n");
  EXPECT_FALSE(QuickCheckServerDay("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\").Damaged());
}

TEST_F(PieceWriterTest, Sha256sumAcceptsTheManifest) {
  if (std::system("command -v sha256sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sha256sum";
  PieceWriter writer;
  const char* names[] = {"20130105083000-20130105090000-1.mp4",
                         "20130105090000-20130105093000-2.mp4"};
  ASSERT_TRUE(writer.PrepareFolder(kDirectory));
  for (const char* name : names) {
    // One writer lands both pieces in turn, and a single PrepareFolder is enough because they
    // share a folder.
    ASSERT_TRUE(writer.Begin(kDirectory, name));
    // The first 20 of the name's 35 characters serve as the content. They already differ in the
    // start time (0830 against 0900), so the two pieces have different hashes.
    ASSERT_TRUE(writer.Write(name, 20));
    ASSERT_EQ(writer.Finish(), PieceEnd::kLanded);
  }
  const std::string check = "cd '" + channel.parent_path().string() +
                            "' && sha256sum --strict -c --quiet " + kManifestFileName;
  EXPECT_EQ(std::system(check.c_str()), 0);
  // One added byte must turn the check from success to failure, which shows that the zero above
  // was not given regardless of content. The temporary stream closes at the end of the statement,
  // so the byte is written before the check runs.
  std::ofstream(channel / names[0], std::ios::app) << "x";
  EXPECT_NE(std::system((check + " 2>/dev/null >/dev/null").c_str()), 0);
}

TEST_F(PieceWriterTest, NeverReplacesAPieceOfTheSameName) {
  fs::create_directories(channel);
  std::ofstream(channel / kName) << "old";
  PieceWriter writer;
  // No PrepareFolder is needed here, since the test made the folder itself. Begin succeeds
  // although the name is taken: the clash is reported only by Finish.
  ASSERT_TRUE(writer.Begin(kDirectory, kName));
  ASSERT_TRUE(writer.Write("new", 3));
  EXPECT_EQ(writer.Finish(), PieceEnd::kNameTaken);
  EXPECT_EQ(ReadText(channel / kName), "old");
  EXPECT_FALSE(fs::exists(channel / "~20130105083000-20130105090000-2.partial"));
  // The one there first is what the manifest lists.
  const auto listed = ReadManifest("D:\\_VIDEO_BACKUP_\\20130105\\Shop");
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].length, 3u);
}

// A folder from before there were manifests gets one listing what it holds
// before anything lands beside it, so nothing there is taken for damage.
TEST_F(PieceWriterTest, AnOlderFolderIsListedBeforeAPieceLandsInIt) {
  fs::create_directories(channel);
  std::ofstream(channel / "20130105070000-20130105080000-1.mp4") << "abc";
  // A leftover partial lies beside the old piece, and the single manifest entry expected below
  // shows that it is not listed.
  std::ofstream(channel / "~20130105075000-20130105080000-1.partial") << "left";
  PieceWriter writer;
  ASSERT_TRUE(writer.Begin(kDirectory, kName));
  // Read between Begin and the first Write, so the old piece must be listed before the new one has
  // any bytes.
  const auto listed = ReadManifest("D:\\_VIDEO_BACKUP_\\20130105\\Shop");
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].sha256, kAbc);
  ASSERT_TRUE(writer.Write("new", 3));
  ASSERT_EQ(writer.Finish(), PieceEnd::kLanded);
  const DayCheck check = VerifyServerDay("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\");
  EXPECT_TRUE(check.hasManifest);
  EXPECT_EQ(check.pieces, 2);
  EXPECT_FALSE(check.Damaged());
}

TEST(PartialFileName, IsAWorkNameRevueNeverLists) {
  EXPECT_EQ(PartialFileName(kName), "~20130105083000-20130105090000-2.partial");
  EXPECT_TRUE(IsPartialFileName(PartialFileName(kName)));
  EXPECT_FALSE(IsPartialFileName(kName));
  // A leading tilde alone does not make a partial; the ending counts as well.
  EXPECT_FALSE(IsPartialFileName("~20130105083000-20130105090000-2.damaged"));
  EXPECT_EQ(PartialFileName(kName).find(".mp4"), std::string::npos);
}

TEST_F(PieceWriterTest, AbandonRemovesThePartialAndListsNothing) {
  PieceWriter writer;
  ASSERT_TRUE(writer.PrepareFolder(kDirectory));
  ASSERT_TRUE(writer.Begin(kDirectory, kName));
  ASSERT_TRUE(writer.Write("abc", 3));
  writer.Abandon();
  EXPECT_FALSE(writer.IsOpen());
  // Only the partial goes; the channel folder itself stays.
  EXPECT_TRUE(fs::is_empty(channel));
  EXPECT_EQ(writer.Finish(), PieceEnd::kNotOpen);
}

// Every write not synced is lost at a cut; whatever the manifest lists must
// then be on disk whole, and what is not listed is no piece.
TEST(PieceWriterPowerCut, WhatTheManifestListsSurvivesACut) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  testing::PowerCutVolume volume;
  std::string why;
  if (!volume.Make(d, &why)) GTEST_SKIP() << "no power-cut volume: " << why;

  const std::string block(std::size_t{256} * 1024, 'v');
  // A block is 256 KiB, so 8 blocks make a piece of 2 MiB, 32 make 8 MiB and 80 make 20 MiB.
  struct Moment {
    const char* name;
    int landed;         // pieces finished before the cut
    bool openAtTheCut;  // one more piece being written
    int blocks;         // of each piece; from 32 on its bytes are started early
  };
  const Moment moments[] = {
      {"after folders only", 0, false, 8},
      {"while the first piece is written", 0, true, 8},
      {"right after a piece landed", 1, false, 8},
      {"several landed, one half written", 3, true, 8},
      {"long pieces, one landed, one written past its head start", 1, true, 80}};
  int day = 10;
  for (const Moment& m : moments) {
    // Each case gets a day of its own, 20130110 to 20130114, because all of them share one volume
    // and must not add to each other's manifests.
    const std::string dayText = "201301" + std::to_string(day++);
    const std::string directory = "D:\\_VIDEO_BACKUP_\\" + dayText + "\\Shop\\CH01\\";
    {
      PieceWriter writer;
      ASSERT_TRUE(writer.PrepareFolder(directory)) << m.name;
      // With 3 landed and one open, i runs from 0 to 3: pieces 0 to 2 are finished, and piece 3 is
      // written but left without Finish. Its name starts with 20130113030000.
      for (int i = 0; i < m.landed + (m.openAtTheCut ? 1 : 0); ++i) {
        const std::string name = dayText + "0" + std::to_string(i) + "0000-x-1.mp4";
        ASSERT_TRUE(writer.Begin(directory, name)) << m.name;
        for (int b = 0; b < m.blocks; ++b) ASSERT_TRUE(writer.Write(block.data(), block.size()));
        if (i < m.landed) {
          ASSERT_EQ(writer.Finish(), PieceEnd::kLanded) << m.name;
        }
      }
      // The cut comes while the writer is still in scope, so an unfinished piece is truly open at
      // that moment. The writer is destroyed before Remount.
      ASSERT_TRUE(volume.CutPower()) << m.name;
    }
    ASSERT_TRUE(volume.Remount()) << m.name;
    const std::string server = "D:\\_VIDEO_BACKUP_\\" + dayText + "\\Shop\\";
    const auto manifest = ReadManifest(server);
    // A missing manifest counts as zero pieces, as may happen when the cut came before anything
    // landed.
    EXPECT_EQ(manifest ? static_cast<int>(manifest->size()) : 0, m.landed) << m.name;
    const DayCheck check = VerifyServerDay(server);
    EXPECT_FALSE(check.Damaged()) << m.name << ": " << check.findings.size() << " finding(s)";
  }
}

}  // namespace
}  // namespace storage
