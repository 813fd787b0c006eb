/*
 * Exercises the missed-piece list through its public calls against a database file in a test
 * folder. The first test follows numbered rows through saving, replacing, loading and both kinds
 * of deletion. The second covers rows known by channel name, whose negative numbers are chosen
 * while saving. Steps within a test build on the rows left by the earlier ones, so their order
 * matters.
 */
#include "persistence/missed_pieces.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "persistence/sqlite_db.h"
#include "platform/testing/test_folder.h"

namespace persistence {
namespace {

TEST(MissedPiecesTest, KeptPerServerChannelAndPieceUntilDeleted) {
  platform::testing::TestFolder folder;
  const std::string db = folder.Sub("AutoBackup.db");
  std::vector<MissedPiece> pieces;
  // Nothing has been saved yet, so there is no table: that counts as success with an empty list.
  EXPECT_EQ(LoadMissedPieces(db, "", &pieces), 1);
  EXPECT_TRUE(pieces.empty());

  const MissedPiece first{"Gate",     1,          "Door", "20261218080000-20261218085959-1.mp4",
                          1766041200, 1766044799, 1,      "playback refused",
                          3,          1766044800};
  MissedPiece again = first;
  again.tries = 4;
  again.reason = "no data";
  // The quote in O'Brien checks that text survives the SQL quoting; it is read back below.
  const MissedPiece other{"Yard",     0,          "O'Brien", "20261218090000-20261218095959-2.mp4",
                          1766044800, 1766048399, 2,         "download failed",
                          3,          1766048400};
  ASSERT_EQ(SaveMissedPiece(db, first), 1);
  ASSERT_EQ(SaveMissedPiece(db, other), 1);
  ASSERT_EQ(SaveMissedPiece(db, again), 1);  // the same piece: its row is replaced

  ASSERT_EQ(LoadMissedPieces(db, "", &pieces), 1);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].server, "Gate");
  EXPECT_EQ(pieces[0].tries, 4);
  EXPECT_EQ(pieces[0].reason, "no data");
  EXPECT_EQ(pieces[0].nextTry, 1766044800);
  EXPECT_EQ(pieces[0].start, 1766041200);
  EXPECT_EQ(pieces[0].end, 1766044799);
  EXPECT_EQ(pieces[0].cell, 1);
  EXPECT_EQ(pieces[1].channelName, "O'Brien");
  ASSERT_EQ(LoadMissedPieces(db, "Yard", &pieces), 1);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].piece, other.piece);

  EXPECT_EQ(DeleteMissedPiece(db, "Gate", 1, first.piece), 1);
  ASSERT_EQ(LoadMissedPieces(db, "", &pieces), 1);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].server, "Yard");
  // Gate's row is put back so that deleting Yard's rows has another server's row to spare.
  ASSERT_EQ(SaveMissedPiece(db, first), 1);
  EXPECT_EQ(DeleteMissedPiecesOf(db, "Yard"), 1);
  ASSERT_EQ(LoadMissedPieces(db, "", &pieces), 1);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].server, "Gate");
}

// Pieces of one name in channels known only by their names keep a row each;
// the same channel's piece again replaces its row.
TEST(MissedPiecesTest, RowsKnownByChannelNameKeepApartPerChannelName) {
  platform::testing::TestFolder folder;
  const std::string db = folder.Sub("AutoBackup.db");
  const std::string name = "20261218080000-20261218085959-1.mp4";
  MissedPiece piece{"Gate", 0, "", name, 1766041200, 1766044799, 1, "damaged on disk", 0, 0};
  // A numbered row of the same name is no by-name row's business.
  piece.channelName = "Door";
  // Shares server, piece and channel name with the first by-name row, yet must stay untouched
  // because the search looks only at channels below 0.
  ASSERT_EQ(SaveMissedPiece(db, piece), 1);
  // Door takes -1, Yard -2 and gate (2) -3; the second Yard finds its own name at -2 and replaces
  // that row. The loop index stored in tries shows which save a row came from.
  const char* const channels[] = {"Door", "Yard", "gate (2)", "Yard"};
  for (int i = 0; i < 4; ++i) {
    piece.channelName = channels[i];
    piece.tries = i;
    ASSERT_EQ(SaveMissedPieceByName(db, piece), 1) << channels[i];
  }
  std::vector<MissedPiece> rows;
  ASSERT_EQ(LoadMissedPieces(db, "Gate", &rows), 1);
  // Five saves leave four rows: the numbered one and three by name.
  ASSERT_EQ(rows.size(), 4u);
  std::map<std::string, int> byName;
  for (const MissedPiece& row : rows) {
    EXPECT_EQ(row.piece, name);
    if (!KnownByChannelName(row)) {
      EXPECT_EQ(row.channel, 0);
      continue;
    }
    // emplace reports false for a name already in the map, so a second row for one channel name
    // fails here.
    EXPECT_TRUE(byName.emplace(row.channelName, row.channel).second) << row.channelName;
    // Yard's second row replaced its first.
    EXPECT_EQ(row.tries, row.channelName == "Door" ? 0 : row.channelName == "Yard" ? 3 : 2);
  }
  EXPECT_EQ(byName.size(), 3u);
  std::set<int> numbers;
  for (const auto& [channelName, channel] : byName) numbers.insert(channel);
  EXPECT_EQ(numbers, (std::set<int>{-3, -2, -1}));
  // A number freed by the engine is taken again.
  ASSERT_EQ(DeleteMissedPiece(db, "Gate", byName["Yard"], name), 1);
  // With Yard's -2 deleted, -1 and -3 remain; the search moves from -1 to -2, which -3 does not
  // match, so Back gets -2.
  piece.channelName = "Back";
  ASSERT_EQ(SaveMissedPieceByName(db, piece), 1);
  ASSERT_EQ(LoadMissedPieces(db, "Gate", &rows), 1);
  ASSERT_EQ(rows.size(), 4u);
  for (const MissedPiece& row : rows) {
    if (row.channelName == "Back") {
      EXPECT_EQ(row.channel, byName["Yard"]);
    }
  }
}

}  // namespace
}  // namespace persistence
