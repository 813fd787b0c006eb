/*
 * Forks a child that runs the statements and reports over a pipe, then kills it while its
 * connection is still open.
 */
#include "persistence/testing/crash_in_transaction.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace persistence::testing {

bool KillInsideTransaction(const std::string& databasePath, const std::string& sql) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(ready[0]);
    sqlite3* db = nullptr;
    char ok = sqlite3_open(databasePath.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK
                  ? 1
                  : 0;
    // Sent only after the statements have run, so the kill cannot come too early.
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    for (;;) pause();
  }
  // Otherwise read would wait forever if the child died without writing.
  close(ready[1]);
  char ok = 0;
  const bool heard = read(ready[0], &ok, 1) == 1;
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return heard && ok == 1 && WIFSIGNALED(status);
}

}  // namespace persistence::testing
