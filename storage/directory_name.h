// The one rule that turns a server or channel name into a directory name of
// the backup tree. Every place that builds or tests a path in the tree uses
// it, so a name reported by a recorder can never lead outside the tree, and
// two different names never share a folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace storage {

// Characters Windows refuses in a name (\ / : * ? " < > | and control
// characters), '%' itself, and trailing dots and blanks (which Windows
// drops) become "%XX" with two upper-case hex digits; the empty name becomes
// "%". Anything else is kept byte for byte, so ordinary names stay as they
// are, and different names always give different folders.
std::string SafeDirectoryName(std::string_view name);

// The name SafeDirectoryName turned into folder; none for a folder name it
// cannot have made.
std::optional<std::string> NameOfSafeDirectory(std::string_view folder);

// The channel folders of one recorder, from its channels' names (index =
// channel from 0). A name that no other channel of the recorder has is kept;
// names that several share (compared without regard to ASCII case, as the
// backup disks compare them) are followed by " (<channel from 1>)", again
// until every folder is its own. It depends on the list alone, so a channel
// keeps its folder from pass to pass.
std::vector<std::string> ChannelFolderNames(const std::vector<std::string>& names);

}  // namespace storage
