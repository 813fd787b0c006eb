/*
 * Decides, without touching a widget, what a server tree entry is, which context-menu commands it
 * allows and which image and text it shows after a state report. A right click goes through
 * ClassifyHit to MenuEnablesFor, whose result is asked command by command through IsEnabled.
 */
#include "config_ui/tree_entries.h"

namespace config_ui {

TreeHit ClassifyHit(const TreeItemData* entry) {
  if (entry == nullptr) return TreeHit::Nothing;
  // The kind is tested before the number, because channel 0 also carries number 0 and would
  // otherwise pass for a server without channels.
  if (EntryKind(entry->kindWord) == kChannelEntry) return TreeHit::Channel;
  return EntryNumber(entry->kindWord) > 0 ? TreeHit::ServerWithChannels
                                          : TreeHit::ServerWithoutChannels;
}

bool MenuEnables::IsEnabled(int command) const {
  switch (command) {
    case ID_MENU_TREE_ADD_SVR:
      return add;
    case ID_MENU_TREE_MODIFY_SVR:
      return modify;
    case ID_MENU_TREE_DELETE_SVR:
      return remove;
    case ID_MENU_TREE_SET_SVR_PLAN:
      return plan;
    case ID_MENU_TREE_START_BACKUP:
      return start;
    case ID_MENU_TREE_STOP_BACKUP:
      return stop;
    default:
      return false;
  }
}

MenuEnables MenuEnablesFor(TreeHit hit) {
  // Every flag starts true, so each case below just clears what its hit forbids.
  MenuEnables e;
  switch (hit) {
    case TreeHit::Nothing:
      e.modify = e.remove = e.plan = e.start = e.stop = false;
      break;
    case TreeHit::ServerWithChannels:
      e.add = false;
      break;
    case TreeHit::ServerWithoutChannels:
      e.plan = e.start = e.stop = false;
      break;
    case TreeHit::Channel:
      e.add = e.modify = e.remove = e.plan = e.start = e.stop = false;
      break;
  }
  return e;
}

LoginLook LoginStateLook(const std::string& name, unsigned deviceType, bool loggedIn,
                         bool hasBackupRight) {
  // Device type 0 takes the PC images and any other type the box images. A box's text is left
  // alone whatever its backup right.
  if (deviceType != 0) return {loggedIn ? kImageBoxOnline : kImageBoxOffline, std::nullopt};
  if (!loggedIn) return {kImagePcOffline, std::nullopt};
  // The plain name is returned too, so that a suffix from an earlier report disappears once the
  // right is there.
  return {kImagePcOnline, hasBackupRight ? name : name + kNoPowerSuffix};
}

int BackupStateImage(unsigned deviceType, bool running) {
  // A backup that ends falls back to the online image; the login state is not consulted here.
  if (deviceType == 0) return running ? kImagePcBackup : kImagePcOnline;
  return running ? kImageBoxBackup : kImageBoxOnline;
}

}  // namespace config_ui
