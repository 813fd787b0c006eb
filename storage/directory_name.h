// The one rule that turns a server or channel name into a directory name of
// the backup tree. Every place that builds or tests a path in the tree uses
// it, so a name reported by a recorder can never lead outside the tree.
#pragma once

#include <string>
#include <string_view>

namespace storage {

// Characters Windows refuses in a name (\ / : * ? " < > | and control
// characters) become '_'; trailing dots and blanks are dropped; a name that
// is then empty becomes "_". Anything else is kept byte for byte.
std::string SafeDirectoryName(std::string_view name);

}  // namespace storage
