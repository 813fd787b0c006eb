// Files the programs keep for themselves (databases, text logs): opened
// never through a symbolic link, only when they are regular files, created
// with mode 0640 whatever the umask (the group is the installer's choice).
// An existing file of ours loses any permission beyond 0640; a stricter
// mode is kept. Paths are host paths.
#pragma once

#include <string>

namespace platform {

constexpr unsigned kPrivateFileMode = 0640;

// A read-write descriptor (close it), creating the file when it is missing;
// truncate empties it. -1 on failure, with errno set (ELOOP for a link,
// EINVAL for a file that is not regular).
int OpenPrivateFile(const std::string& hostPath, bool truncate);

// For a file that may exist (a database's companion files): true when it is
// missing or a regular file, whose mode is then held to 0640; false for a
// link or another kind of file.
bool RestrictPrivateFile(const std::string& hostPath);

}  // namespace platform
