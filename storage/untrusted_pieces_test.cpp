/*
 * Lands pieces through PieceWriter on two temporary drives, damages some of them through the host
 * file system, and runs the set-aside first for one day and then for all days. The order matters:
 * the first run clears day 6, so the second finds only what is wrong on day 5. A last run must
 * find nothing.
 */
#include "storage/untrusted_pieces.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/local_time.h"
#include "storage/piece_writer.h"
#include "storage/testing/test_drives.h"

namespace storage {
namespace {

namespace fs = std::filesystem;

// Writes one whole piece. A failed ASSERT here ends only this function, and the calling test goes
// on.
void Land(const std::string& directory, const std::string& name, const std::string& bytes) {
  PieceWriter writer;
  ASSERT_TRUE(writer.PrepareFolder(directory));
  ASSERT_TRUE(writer.Begin(directory, name));
  ASSERT_TRUE(writer.Write(bytes.data(), bytes.size()));
  ASSERT_EQ(writer.Finish(), PieceEnd::kLanded);
}

TEST(SetAsideUntrustedPieces, MovesAsideWhatTheManifestDoesNotVouchFor) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  const fs::path e = drives.Add('E');
  Land("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01\\", "good.mp4", "0123456789");
  Land("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\CH01\\", "cut.mp4", "0123456789");
  Land("E:\\_VIDEO_BACKUP_\\20130106\\Shop\\CH02\\", "empty.mp4", "0123456789");
  Land("E:\\_VIDEO_BACKUP_\\20130106\\Other\\CH02\\", "empty.mp4", "0123456789");
  const fs::path day5 = d / "_VIDEO_BACKUP_" / "20130105" / "Shop";
  const fs::path day6 = e / "_VIDEO_BACKUP_" / "20130106" / "Shop";
  // The piece landed with 10 bytes; with 3 left, its length no longer matches.
  fs::resize_file(day5 / "CH01" / "cut.mp4", 3);
  std::ofstream(day5 / "CH01" / "unlisted.mp4") << "renamed, line lost";
  fs::resize_file(day6 / "CH02" / "empty.mp4", 0);
  // The same damage under another server must go unnoticed by the runs for Shop.
  fs::resize_file(e / "_VIDEO_BACKUP_" / "20130106" / "Other" / "CH02" / "empty.mp4", 0);
  // Older than manifests: not judged.
  fs::create_directories(d / "_VIDEO_BACKUP_" / "20130104" / "Shop" / "CH01");
  std::ofstream(d / "_VIDEO_BACKUP_" / "20130104" / "Shop" / "CH01" / "old.mp4") << "";

  // Day 5 is already damaged here, so a single result shows that the day filter holds.
  const std::vector<SetAsidePiece> oneDay =
      SetAsideUntrustedPieces("Shop", platform::testing::LocalTime(2013, 1, 6, 0, 0, 0));
  ASSERT_EQ(oneDay.size(), 1u);
  EXPECT_EQ(oneDay[0].finding.fault, PieceFault::kEmpty);
  EXPECT_EQ(oneDay[0].path, "E:\\_VIDEO_BACKUP_\\20130106\\Shop\\CH02\\empty.mp4");
  EXPECT_TRUE(fs::exists(day6 / "CH02" / "~empty.damaged"));

  const std::vector<SetAsidePiece> all = SetAsideUntrustedPieces("Shop", std::nullopt);
  // These are cut.mp4 and unlisted.mp4; empty.mp4 went aside in the first run and is not reported
  // twice.
  ASSERT_EQ(all.size(), 2u);
  for (const SetAsidePiece& piece : all) {
    EXPECT_EQ(piece.day, platform::testing::LocalTime(2013, 1, 5, 0, 0, 0));
    EXPECT_FALSE(piece.asideName.empty());
    EXPECT_FALSE(fs::exists(day5 / "CH01" / piece.finding.file));
  }
  EXPECT_TRUE(fs::exists(day5 / "CH01" / "good.mp4"));
  // This file is empty and still stays, because its day folder was given no manifest.
  EXPECT_TRUE(fs::exists(d / "_VIDEO_BACKUP_" / "20130104" / "Shop" / "CH01" / "old.mp4"));
  // What is left is what the manifests list, whole; the other server's is its own.
  EXPECT_TRUE(SetAsideUntrustedPieces("Shop", std::nullopt).empty());
  EXPECT_FALSE(QuickCheckServerDay("D:\\_VIDEO_BACKUP_\\20130105\\Shop\\").Damaged());
  EXPECT_TRUE(fs::exists(e / "_VIDEO_BACKUP_" / "20130106" / "Other" / "CH02" / "empty.mp4"));
}

}  // namespace
}  // namespace storage
