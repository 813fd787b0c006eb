/*
 * Tests the name checks on their own, then the listing and the lookup against a backup tree built
 * in a temporary folder. That tree also holds entries that must stay out of the results, such as a
 * linked piece, so the exact count matters as much as the fields.
 */
#include "web/piece_files.h"

#include <gtest/gtest.h>

#include "platform/testing/test_folder.h"
#include "web/testing/backup_tree.h"

namespace web {
namespace {

using testing::kDay;
using testing::kLinkedPiece;
using testing::kMarkedPiece;
using testing::kPlainPiece;

TEST(PieceNamesTest, OnlyTheTreesOwnShapes) {
  struct Case {
    const char* text;
    bool day, piece, folder;
  };
  // Every text is put to all three checks, because the shapes overlap: "20270101" is both a day
  // and a folder name, while ".." is none of them.
  const Case cases[] = {
      {"20270101", true, false, true},
      {"2027010", false, false, true},
      {"2027010a", false, false, true},
      {kPlainPiece, false, true, true},
      {"1-2-3.mp4", false, true, true},
      {"1-2.mp4", false, false, true},
      {"1-2-x.mp4", false, false, true},
      {"-1-2.mp4", false, false, true},
      {"1-2-3.mp4.txt", false, false, true},
      {"..", false, false, false},
      {".", false, false, false},
      {"", false, false, false},
      {"a/b", false, false, false},
      {"a\\b", false, false, false},
      {"CAM 1", false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDayText(c.text), c.day) << c.text;
    EXPECT_EQ(IsPieceName(c.text), c.piece) << c.text;
    EXPECT_EQ(IsFolderName(c.text), c.folder) << c.text;
  }
  // This case needs an explicit length and so cannot sit in the table, whose C strings would end
  // at the NUL.
  EXPECT_FALSE(IsFolderName(std::string("a\0b", 3)));
}

TEST(PieceFilesTest, ListsThePiecesOfTheTreeAndNothingBeyondIt) {
  platform::testing::TestProgramFolder folder;
  testing::MakeBackupTree(folder.Path());
  EXPECT_EQ(ListDays(), std::vector<std::string>{kDay});

  const auto pieces = ListPieces(kDay);
  ASSERT_EQ(pieces.size(), 2u);  // no link, no other file, nothing through the linked folder
  EXPECT_EQ(pieces[0].name, kPlainPiece);
  EXPECT_EQ(pieces[0].drive, 'D');
  EXPECT_EQ(pieces[0].server, "Gate");
  EXPECT_EQ(pieces[0].channel, "CAM 1");
  EXPECT_EQ(pieces[0].bytes, testing::kPlainBytes.size());
  EXPECT_TRUE(pieces[0].plainMp4);
  EXPECT_EQ(pieces[1].name, kMarkedPiece);
  EXPECT_FALSE(pieces[1].plainMp4);
  // The day is refused by its shape, before any folder is looked at.
  EXPECT_TRUE(ListPieces("../..").empty());

  // The calls after this one mostly change a single part of this good address, so a refusal points
  // to that part.
  EXPECT_TRUE(FindPiece('D', kDay, "Gate", "CAM 1", kPlainPiece));
  EXPECT_FALSE(FindPiece('E', kDay, "Gate", "CAM 1", kPlainPiece));
  EXPECT_FALSE(FindPiece('D', kDay, "Gate", "CAM 1", kLinkedPiece));
  EXPECT_FALSE(FindPiece('D', kDay, "Yard", "CAM 2", kPlainPiece));
  EXPECT_FALSE(FindPiece('D', kDay, "Gate", "..", kPlainPiece));
  // The name check alone refuses this, whether or not such a file exists.
  EXPECT_FALSE(FindPiece('D', kDay, "Gate", "CAM 1", "notes.txt"));
}

}  // namespace
}  // namespace web
