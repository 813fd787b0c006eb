// Test helper: runs code in a child process that then exits through
// std::exit, so static objects are torn down while the code's threads may
// still run. Tells whether the child ended cleanly in time and said nothing
// of a sanitizer error (a report from another thread can be cut short by
// the exit, so its exit status alone is not enough).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace platform::testing {

inline bool ExitsCleanly(const std::function<void()>& beforeExit, int timeoutMs = 20000) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  std::fflush(nullptr);  // the child must not write the parent's buffers again
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(pipeFds[0]);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[1]);
    beforeExit();
    std::exit(0);
  }
  close(pipeFds[1]);
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;  // a sanitizer report at exit can hang the child
      break;
    }
    pollfd fd{pipeFds[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
    if (n <= 0) break;  // every writer has gone
    said.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  if (timedOut) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (!said.empty()) std::fprintf(stderr, "child process said:\n%s\n", said.c_str());
  return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         said.find("Sanitizer") == std::string::npos;
}

}  // namespace platform::testing
