// The server tree's entry data and the decisions taken on it: the context
// menu's enabled commands and the image and text a state report gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace config_ui {

constexpr std::uint32_t kServerEntry = 255;
constexpr std::uint32_t kChannelEntry = 1;

// Carried by every tree entry.
struct TreeItemData {
  // Bits 0..15: kServerEntry or kChannelEntry. Bits 16..31: a server's number
  // of channel entries, or a channel's index.
  std::uint32_t kindWord = 0;
  bool connected = false;  // server entries: logged-in bit of the last report
  std::string name;        // server name, or the channel's name
};

constexpr std::uint32_t ServerKindWord(int channelCount) {
  return (static_cast<std::uint32_t>(channelCount) << 16) | kServerEntry;
}
constexpr std::uint32_t ChannelKindWord(int index) {
  return (static_cast<std::uint32_t>(index) << 16) | kChannelEntry;
}
constexpr std::uint32_t EntryKind(std::uint32_t kindWord) {
  return kindWord & 0xFFFF;
}
constexpr int EntryNumber(std::uint32_t kindWord) {
  return static_cast<int>(kindWord >> 16);
}

// Indexes into the tree's image list.
enum TreeImage {
  kImagePcOnline = 0,
  kImagePcOffline = 1,
  kImageBoxOnline = 2,
  kImageBoxOffline = 3,
  kImageChannel = 4,
  kImagePcBackup = 5,
  kImageBoxBackup = 6,
  kTreeImageCount = 7,
};

// Context-menu command ids, in menu order.
enum MenuCommand {
  ID_MENU_TREE_ADD_SVR = 32771,
  ID_MENU_TREE_MODIFY_SVR = 32776,
  ID_MENU_TREE_DELETE_SVR = 32772,
  ID_MENU_TREE_SET_SVR_PLAN = 32773,
  ID_MENU_TREE_START_BACKUP = 32774,
  ID_MENU_TREE_STOP_BACKUP = 32775,
};

// What lies under the cursor of a right click.
enum class TreeHit { Nothing, ServerWithChannels, ServerWithoutChannels, Channel };

TreeHit ClassifyHit(const TreeItemData* entry);

struct MenuEnables {
  bool add = true;
  bool modify = true;
  bool remove = true;
  bool plan = true;
  bool start = true;
  bool stop = true;

  bool IsEnabled(int command) const;
};

MenuEnables MenuEnablesFor(TreeHit hit);

// A server entry's new image and, when it changes, its new text after a
// login-state report.
struct LoginLook {
  int image;
  std::optional<std::string> text;
};

constexpr const char* kNoPowerSuffix = "( No Power )";

LoginLook LoginStateLook(const std::string& name, unsigned deviceType, bool loggedIn,
                         bool hasBackupRight);

int BackupStateImage(unsigned deviceType, bool running);

}  // namespace config_ui
