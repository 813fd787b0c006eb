/*
 * Lands pieces with the real PieceWriter, damages the files directly, and checks what the quick
 * and the full check report. The same folder is reached in two ways: as a Windows-form path
 * through the code under test and as a real path through std::filesystem. The remaining tests
 * cover a folder without a manifest, work files, progress counts and moving a piece aside twice.
 */
#include "storage/piece_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "storage/day_manifest.h"
#include "storage/piece_writer.h"
#include "storage/testing/test_drives.h"

namespace storage {
namespace {

namespace fs = std::filesystem;

// Names the same folder as PieceCheckTest::server, which is its real place under the test drive;
// the two must be changed together.
constexpr const char* kServer = "D:\\_VIDEO_BACKUP_\\20130105\\Shop\\";

struct PieceCheckTest : ::testing::Test {
  testing::TestDrives drives;
  fs::path d = drives.Add('D');
  fs::path server = d / "_VIDEO_BACKUP_" / "20130105" / "Shop";

  // Goes through the whole writer so that the manifest gets the true length and hash. A failed
  // ASSERT leaves only this function, and the calling test goes on.
  void Land(const std::string& channel, const std::string& name, const std::string& bytes) {
    PieceWriter writer;
    const std::string directory = std::string(kServer) + channel + "\\";
    ASSERT_TRUE(writer.PrepareFolder(directory));
    ASSERT_TRUE(writer.Begin(directory, name));
    ASSERT_TRUE(writer.Write(bytes.data(), bytes.size()));
    ASSERT_EQ(writer.Finish(), PieceEnd::kLanded);
  }
};

TEST_F(PieceCheckTest, FindsEachDamage) {
  struct Case {
    const char* name;
    void (*damage)(const fs::path& piece);
    // Compared only when quickSees is true; the flipped byte has a value here that is not looked
    // at.
    PieceFault quick;  // what the check without hashing sees
    bool quickSees;
    PieceFault full;
  };
  const Case cases[] = {
      {"truncated", [](const fs::path& p) { fs::resize_file(p, 4); }, PieceFault::kShort, true,
       PieceFault::kShort},
      {"flipped byte",
       [](const fs::path& p) {
         // Opening for reading and writing keeps the content; with out alone the file would be
         // emptied first.
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         // Overwrites the '5' of "0123456789", so the length stays 10 and only the hash can tell.
         f.seekp(5);
         f.put('Z');
       },
       PieceFault::kCorrupt, false, PieceFault::kCorrupt},
      {"deleted", [](const fs::path& p) { fs::remove(p); }, PieceFault::kMissing, true,
       PieceFault::kMissing},
      {"emptied", [](const fs::path& p) { fs::resize_file(p, 0); }, PieceFault::kEmpty, true,
       PieceFault::kEmpty},
      {"extra file",
       [](const fs::path& p) { std::ofstream(p.parent_path() / "extra.mp4") << "stray"; },
       PieceFault::kUnlisted, true, PieceFault::kUnlisted},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder; a piece left from the case before would make Land end
    // with kNameTaken.
    fs::remove_all(server);
    Land("CH01", "a.mp4", "0123456789");
    Land("CH02", "b.mp4", "abcdefghij");
    EXPECT_FALSE(VerifyServerDay(kServer).Damaged()) << c.name;
    c.damage(server / "CH01" / "a.mp4");

    const DayCheck quick = QuickCheckServerDay(kServer);
    ASSERT_TRUE(quick.hasManifest);
    if (c.quickSees) {
      ASSERT_EQ(quick.findings.size(), 1u) << c.name;
      EXPECT_EQ(quick.findings[0].fault, c.quick) << c.name;
    } else {
      EXPECT_FALSE(quick.Damaged()) << c.name;
    }
    const DayCheck full = VerifyServerDay(kServer);
    // Exactly one finding shows that CH02 is left alone and that the full check does not report
    // again what the quick one found.
    ASSERT_EQ(full.findings.size(), 1u) << c.name;
    EXPECT_EQ(full.findings[0].fault, c.full) << c.name;
    EXPECT_EQ(full.findings[0].channel, "CH01") << c.name;
  }
}

TEST_F(PieceCheckTest, AFolderFromBeforeManifestsIsNotJudged) {
  fs::create_directories(server / "CH01");
  std::ofstream(server / "CH01" / "a.mp4") << "old";
  const DayCheck check = VerifyServerDay(kServer);
  EXPECT_FALSE(check.hasManifest);
  EXPECT_EQ(check.pieces, 1);
  EXPECT_FALSE(check.Damaged());
}

// The "~b.partial" file is in no manifest line, yet it must be neither counted nor reported as
// unlisted.
TEST_F(PieceCheckTest, WorkFilesAreNoPiecesAndHashingReportsProgress) {
  Land("CH01", "a.mp4", "0123456789");
  std::ofstream(server / "CH01" / "~b.partial") << "half";
  std::uint64_t total = 0;
  std::uint64_t read = 0;
  const DayCheck check = VerifyServerDay(
      kServer, {[&](std::uint64_t t) { total = t; }, [&](std::uint64_t n) { read += n; }});
  EXPECT_FALSE(check.Damaged());
  EXPECT_EQ(check.pieces, 1);
  // Both numbers are the 10 bytes of "0123456789": the total comes from the manifest's length, the
  // other from the bytes actually read.
  EXPECT_EQ(total, 10u);
  EXPECT_EQ(read, 10u);
}

TEST_F(PieceCheckTest, MovesAsideUnderWorkNamesNeverOverOneAnother) {
  // Round 2 makes the same file again while "~...damaged" from round 1 is still there, so the
  // rename must go on to "-2".
  for (int round = 1; round <= 2; ++round) {
    fs::create_directories(server / "CH01");
    std::ofstream(server / "CH01" / "20130105083000-20130105090000-2.mp4") << round;
    std::string aside;
    ASSERT_TRUE(MovePieceAside(
        kServer, {PieceFault::kUnlisted, "CH01", "20130105083000-20130105090000-2.mp4"}, &aside));
    EXPECT_EQ(aside, round == 1 ? "~20130105083000-20130105090000-2.damaged"
                                : "~20130105083000-20130105090000-2.damaged-2");
    EXPECT_TRUE(IsWorkFileName(aside));
    EXPECT_EQ(aside.find(".mp4"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(server / "CH01" / "20130105083000-20130105090000-2.mp4"));
  EXPECT_FALSE(QuickCheckServerDay(kServer).Damaged());
}

}  // namespace
}  // namespace storage
