// The one rule that turns a server or channel name into a directory name of
// the backup tree. Every place that builds or tests a path in the tree uses
// it, so a name reported by a recorder can never lead outside the tree, and
// two different names never share a folder.
#pragma once

#include <string>
#include <string_view>

namespace storage {

// Characters Windows refuses in a name (\ / : * ? " < > | and control
// characters), '%' itself, and trailing dots and blanks (which Windows
// drops) become "%XX" with two upper-case hex digits; the empty name becomes
// "%". Anything else is kept byte for byte, so ordinary names stay as they
// are, and different names always give different folders.
std::string SafeDirectoryName(std::string_view name);

}  // namespace storage
