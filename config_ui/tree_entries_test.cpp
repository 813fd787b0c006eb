/*
 * Checks the tree's decisions as plain functions: the packing of kind and number into one word,
 * the classification of a hit, the menu flags and the images and texts. The menu and login tests
 * are tables, so a new hit kind or device type is covered by adding a row.
 */
#include "config_ui/tree_entries.h"

#include <gtest/gtest.h>

namespace config_ui {
namespace {

TEST(TreeEntries, KindWordsCarryKindAndNumber) {
  EXPECT_EQ(ServerKindWord(0), 255u);
  // The count sits in the upper half and the kind in the lower: 16 * 65536 + 255 = 1048831.
  EXPECT_EQ(ServerKindWord(16), (16u << 16) | 255u);
  EXPECT_EQ(ChannelKindWord(3), (3u << 16) | 1u);
  EXPECT_EQ(EntryKind(ServerKindWord(9)), kServerEntry);
  EXPECT_EQ(EntryNumber(ServerKindWord(9)), 9);
  // Reading the number back must drop the kind bits: 63 stays 63 although the low half holds 1.
  EXPECT_EQ(EntryNumber(ChannelKindWord(63)), 63);
}

TEST(TreeEntries, HitIsClassifiedByKindAndChannelCount) {
  TreeItemData server{ServerKindWord(4), true, "s"};
  // A channel count of 0 is what makes this server bare; the connected flag differs between the
  // entries but plays no part in the classification.
  TreeItemData bare{ServerKindWord(0), false, "s"};
  TreeItemData channel{ChannelKindWord(0), false, "CAM 1"};
  EXPECT_EQ(ClassifyHit(nullptr), TreeHit::Nothing);
  EXPECT_EQ(ClassifyHit(&server), TreeHit::ServerWithChannels);
  EXPECT_EQ(ClassifyHit(&bare), TreeHit::ServerWithoutChannels);
  // Channel 0 has number 0 but is still a channel.
  EXPECT_EQ(ClassifyHit(&channel), TreeHit::Channel);
}

TEST(TreeEntries, MenuGuardsByHit) {
  struct Case {
    TreeHit hit;
    bool add, modify, remove, plan, start, stop;
  };
  // Adding is possible on empty ground and on a server without channels. Plan, start and stop need
  // a server that has channels, and a channel entry allows nothing.
  const Case cases[] = {
      {TreeHit::Nothing, true, false, false, false, false, false},
      {TreeHit::ServerWithChannels, false, true, true, true, true, true},
      {TreeHit::ServerWithoutChannels, true, true, true, false, false, false},
      {TreeHit::Channel, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const MenuEnables e = MenuEnablesFor(c.hit);
    // Names the row in a failure message, since the checks below are the same for each hit.
    SCOPED_TRACE(static_cast<int>(c.hit));
    EXPECT_EQ(e.IsEnabled(ID_MENU_TREE_ADD_SVR), c.add);
    EXPECT_EQ(e.IsEnabled(ID_MENU_TREE_MODIFY_SVR), c.modify);
    EXPECT_EQ(e.IsEnabled(ID_MENU_TREE_DELETE_SVR), c.remove);
    EXPECT_EQ(e.IsEnabled(ID_MENU_TREE_SET_SVR_PLAN), c.plan);
    EXPECT_EQ(e.IsEnabled(ID_MENU_TREE_START_BACKUP), c.start);
    EXPECT_EQ(e.IsEnabled(ID_MENU_TREE_STOP_BACKUP), c.stop);
  }
}

TEST(TreeEntries, LoginLookByDeviceTypeAndState) {
  struct Case {
    unsigned type;
    bool loggedIn, right;
    int image;
    const char* text;  // null: text unchanged
  };
  // Types 1, 2 and 4 all behave as boxes. The backup right changes the text of a logged-in PC
  // alone; a logged-out PC keeps the text it had, with or without the right.
  const Case cases[] = {
      {0, true, true, kImagePcOnline, "srv"},
      {0, true, false, kImagePcOnline, "srv( No Power )"},
      {0, false, false, kImagePcOffline, nullptr},
      {0, false, true, kImagePcOffline, nullptr},
      {1, true, false, kImageBoxOnline, nullptr},
      {4, false, true, kImageBoxOffline, nullptr},
      {2, true, true, kImageBoxOnline, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << c.loggedIn << c.right);
    const LoginLook look = LoginStateLook("srv", c.type, c.loggedIn, c.right);
    EXPECT_EQ(look.image, c.image);
    if (c.text == nullptr) {
      EXPECT_FALSE(look.text.has_value());
    } else {
      // The fallback text makes a missing value fail as an ordinary comparison instead of
      // throwing.
      EXPECT_EQ(look.text.value_or("<none>"), c.text);
    }
  }
}

TEST(TreeEntries, BackupImageByDeviceTypeAndState) {
  EXPECT_EQ(BackupStateImage(0, true), kImagePcBackup);
  EXPECT_EQ(BackupStateImage(0, false), kImagePcOnline);
  EXPECT_EQ(BackupStateImage(3, true), kImageBoxBackup);
  // Type 3 stands for any non-zero type; after a backup the box returns to its online image.
  EXPECT_EQ(BackupStateImage(3, false), kImageBoxOnline);
}

}  // namespace
}  // namespace config_ui
