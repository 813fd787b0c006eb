// Creation of a whole directory path, Windows-form ("D:\a\b\c\").
#pragma once

#include <string_view>

namespace storage {

// Creates every missing level, shortest first. 1 on success (a failure of a
// single level is ignored); 0, creating nothing, when no ancestor exists and
// the path does not start with a drive ("X:").
int CreateDirectoryPath(std::string_view path);

}  // namespace storage
