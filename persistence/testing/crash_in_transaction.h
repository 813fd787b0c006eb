// Test support: a child process that opens a database, runs statements that
// leave a transaction open (a BEGIN without its COMMIT), and is then killed,
// as a crash or power loss in the middle of a write would leave the file.
#pragma once

#include <string>

namespace persistence::testing {

// sql runs in the child with SQLite's own C interface; true when it ran and
// the child was killed after it.
bool KillInsideTransaction(const std::string& databasePath, const std::string& sql);

}  // namespace persistence::testing
