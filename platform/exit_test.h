// Test helper: runs code in a child process that then exits through
// std::exit, so static objects are torn down while the code's threads may
// still run. Tells whether the child ended cleanly in time.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace platform {

inline bool ExitsCleanly(const std::function<void()>& beforeExit, int timeoutMs = 20000) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    beforeExit();
    std::exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      // A sanitizer report at exit can hang the child: that is a failure too.
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
