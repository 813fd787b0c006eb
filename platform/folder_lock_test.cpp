/*
 * Tests the folder lock against a real second process, because fcntl locks never conflict within
 * one process. LockingChild forks, takes the lock and reports through one pipe, then holds it
 * until the parent closes the other. The parent can thus check the refusal, the reported pid and
 * the release in a fixed order.
 */
#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/testing/test_folder.h"

namespace platform {
namespace {

// A child process that holds the folder's lock until told to go.
class LockingChild {
 public:
  explicit LockingChild(const std::string& folder) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child gives up its own write end; otherwise its read on go would never see the end of
      // the pipe.
      close(go[1]);
      FolderLock lock = FolderLock::Take(folder);
      const char taken = lock.Outcome() == FolderLockOutcome::kTaken ? 'y' : 'n';
      if (write(ready[1], &taken, 1) != 1) _exit(2);
      char byte;
      // Nothing is ever sent: the read returns 0 when the parent closes its end.
      if (read(go[0], &byte, 1) < 0) _exit(2);
      _exit(0);
    }
    // With this copy closed, a child that dies early ends the read below with 0 bytes, and taken_
    // stays false.
    close(ready[1]);
    close(go[0]);
    goFd_ = go[1];
    char taken = 'n';
    taken_ = read(ready[0], &taken, 1) == 1 && taken == 'y';
    close(ready[0]);
  }
  ~LockingChild() {
    if (pid_ <= 0) return;
    // Must come before waitpid, since the child exits only after this end is closed.
    close(goFd_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_t Pid() const { return pid_; }
  bool Taken() const { return taken_; }

 private:
  pid_t pid_ = -1;
  int goFd_ = -1;
  bool taken_ = false;
};

TEST(FolderLockTest, ASecondProcessIsToldWhoHoldsTheFolder) {
  testing::TestFolder folder;
  // No lock file exists yet, which counts as no holder.
  EXPECT_EQ(FolderLockHolder(folder.Path()), 0);
  {
    LockingChild child(folder.Path());
    ASSERT_TRUE(child.Taken());
    FolderLock second = FolderLock::Take(folder.Path());
    EXPECT_EQ(second.Outcome(), FolderLockOutcome::kHeld);
    EXPECT_EQ(second.Holder(), child.Pid());
    EXPECT_EQ(FolderLockHolder(folder.Path()), child.Pid());
    // Another folder is free meanwhile.
    testing::TestFolder other;
    EXPECT_EQ(FolderLock::Take(other.Path()).Outcome(), FolderLockOutcome::kTaken);
  }
  // Gone with its holder, whatever the holder left in the file.
  EXPECT_EQ(FolderLockHolder(folder.Path()), 0);
  FolderLock after = FolderLock::Take(folder.Path());
  EXPECT_EQ(after.Outcome(), FolderLockOutcome::kTaken);
  // The child had written its own pid here; an exact match shows that the note was replaced and
  // not appended to.
  EXPECT_EQ(folder.Read(kFolderLockName), std::to_string(getpid()) + "\n");
}

TEST(FolderLockTest, AFolderThatCannotHoldTheFileSaysWhy) {
  testing::TestFolder folder;
  // The folder does not exist, so the lock file cannot be created in it.
  FolderLock lock = FolderLock::Take(folder.Sub("missing"));
  EXPECT_EQ(lock.Outcome(), FolderLockOutcome::kNoAccess);
  EXPECT_NE(lock.Error().find("missing/recolta-host.lock"), std::string::npos) << lock.Error();
}

}  // namespace
}  // namespace platform
