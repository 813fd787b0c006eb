/*
 * Runs StorageManager from several threads at once, with a real folder tree from TestDrives behind
 * it and a StorageEnvironment whose clock and free-space answers are replaced by fixed rules. The
 * tests first detect the drives, then enable D, and only then start the threads that call in.
 * Threads report through atomics or flags under a mutex. The outcome is judged by these reports
 * and by which day folders remain on disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "storage/directory_path.h"
#include "storage/storage_manager.h"
#include "storage/testing/test_drives.h"

namespace storage {
namespace {

namespace fs = std::filesystem;

// The time fields stay zero, so the value passed on is midnight of the given day.
platform::CalendarTime Local(int year, int month, int day) {
  platform::SYSTEMTIME st{};
  st.wYear = static_cast<platform::WORD>(year);
  st.wMonth = static_cast<platform::WORD>(month);
  st.wDay = static_cast<platform::WORD>(day);
  return platform::SystemTimeToTime(st);
}

// Workers of several servers ask for a directory at once while the setup
// dialog changes the drive table: one release makes room, so exactly one day
// goes, whatever the interleaving.
TEST(StorageManagerThreads, WorkersReleaseOneAtATime) {
  // Declared first and so destroyed last: the folders outlive the manager and the threads that use
  // them.
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  for (const char* day : {"20130101", "20130102", "20130103"}) {
    drives.WriteFile('D', std::string("_VIDEO_BACKUP_/") + day + "/Shop/CH01/a.mp4");
  }
  const fs::path oldest = d / "_VIDEO_BACKUP_" / "20130101";

  // Computed before the threads start: mktime's time-zone reload is locked
  // inside the C library, where ThreadSanitizer cannot see it.
  const platform::CalendarTime today = Local(2013, 2, 1);
  const platform::CalendarTime second = Local(2013, 1, 2);
  StorageEnvironment environment = StorageEnvironment::System();
  environment.now = [today] { return today; };
  // Free space depends on the disk itself: 0 bytes while 20130101 exists, 8 GiB once it is gone.
  // One release therefore ends the shortage, and a second one could only come from a worker acting
  // on a stale answer.
  environment.freeSpace = [&oldest](std::string_view, std::uint64_t& bytes) {
    bytes = fs::exists(oldest) ? 0 : 8ULL << 30;
    return 0;
  };
  // Any worker may trigger a log line, so the callback locks. The final comparison reads log
  // without the lock because all threads are joined by then.
  std::mutex logLock;
  std::vector<std::string> log;
  StorageManager storage(
      [&](const std::string& line) {
        std::lock_guard lock(logLock);
        log.push_back(line);
      },
      StorageTiming{}, environment);
  storage.DetectFixedDrives();
  // Drives are numbered from C, so C is 0, D is 1 and E is 2.
  storage.SetDriveEnabled('D' - 'C', true);

  std::atomic<bool> stop{false};
  std::thread dialog([&] {
    for (int i = 0; !stop.load(); ++i) {
      storage.SetDriveEnabled('E' - 'C', i % 2 == 0);  // absent: changes nothing
      storage.SetDiskFullPolicy(0);
      (void)storage.IsDriveEnabled('D' - 'C');
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> workers;
  workers.reserve(4);
  std::atomic<int> ready{0};
  for (int w = 0; w < 4; ++w) {
    // w is copied because the loop changes it while the threads run; the rest is captured by
    // reference and outlives the joins below.
    workers.emplace_back([&, w] {
      const std::string server = "Server" + std::to_string(w);
      for (int round = 0; round < 20; ++round) {
        std::string directory;
        // A round counts only if both the code and the path are right: worker 2 must get
        // D:\_VIDEO_BACKUP_\20130201\Server2\CH01\.
        if (storage.GetBackupDirectory(today, server, "CH01", directory) == 0 &&
            directory == "D:\\_VIDEO_BACKUP_\\20130201\\" + server + "\\CH01\\") {
          ready.fetch_add(1);
        }
        (void)storage.BackupFileExists(second, "Shop", "CH01", "a.mp4");
      }
    });
  }
  // The workers are joined before stop is set, so the dialog thread keeps calling in until the
  // last worker is done.
  for (std::thread& worker : workers) worker.join();
  stop.store(true);
  dialog.join();

  // 4 workers times 20 rounds.
  EXPECT_EQ(ready.load(), 80);
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_TRUE(fs::exists(d / "_VIDEO_BACKUP_" / "20130102"));
  EXPECT_TRUE(fs::exists(d / "_VIDEO_BACKUP_" / "20130103"));
  EXPECT_EQ(log,
            std::vector<std::string>{"Release Disk (D:\\_VIDEO_BACKUP_\\20130101) Successfully."});
}

// With the stop policy and no room, a worker's alarm lasts seconds; another
// worker asking meanwhile gets its answer without waiting for that alarm.
TEST(StorageManagerThreads, AnAlarmDoesNotHoldOtherWorkersBack) {
  testing::TestDrives drives;
  drives.Add('D');
  const platform::CalendarTime today = Local(2013, 2, 1);

  // m guards the flags and first, which the worker, the main thread and the beep callback share.
  std::mutex m;
  std::condition_variable changed;
  bool alarmStarted = false;
  bool otherAnswered = false;
  bool answeredDuringAlarm = false;
  std::thread::id first;

  StorageEnvironment environment = StorageEnvironment::System();
  environment.now = [today] { return today; };
  environment.freeSpace = [](std::string_view, std::uint64_t& bytes) {
    bytes = 1ULL << 30;
    return 0;
  };
  // Only the first tone on the worker's own thread waits here; its later tones and those of the
  // main thread return at once. The wait gives up m, which lets the main thread set otherAnswered.
  environment.beep = [&](platform::DWORD, platform::DWORD) {
    std::unique_lock lock(m);
    if (std::this_thread::get_id() != first || alarmStarted) return;
    alarmStarted = true;
    changed.notify_all();
    // Bounded, so that a fault shows as a failure and not as a hang.
    answeredDuringAlarm =
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return otherAnswered; });
  };
  StorageTiming timing;
  timing.beepPauseMs = 0;
  StorageManager storage({}, timing, environment);
  storage.DetectFixedDrives();
  storage.SetDriveEnabled('D' - 'C', true);
  // Policy 1 raises the alarm, where the first test's policy 0 releases old days.
  storage.SetDiskFullPolicy(1);

  std::thread worker([&] {
    {
      std::lock_guard lock(m);
      // Set before the request, so that the callback can recognise this thread by the time it
      // beeps.
      first = std::this_thread::get_id();
    }
    std::string directory;
    EXPECT_EQ(storage.GetBackupDirectory(today, "First", "CH01", directory), kDiskFullAlarm);
  });
  {
    std::unique_lock lock(m);
    // The second request must start inside the alarm, or it would prove nothing. The predicate
    // also covers an alarm that began before this wait.
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return alarmStarted; }));
  }
  std::string directory;
  EXPECT_EQ(storage.GetBackupDirectory(today, "Second", "CH01", directory), kDiskFullAlarm);
  {
    std::lock_guard lock(m);
    // Reached only once the second request has returned. Had it been held back by the alarm, the
    // callback's wait would have timed out and left answeredDuringAlarm false.
    otherAnswered = true;
  }
  changed.notify_all();
  worker.join();
  EXPECT_TRUE(answeredDuringAlarm);
}

// Passes of three servers write into their days while another worker keeps
// releasing on a drive without room: a day is never taken while a pass
// holds it, whatever the interleaving; a day nobody holds goes.
TEST(StorageManagerThreads, PassesKeepTheDaysTheyHold) {
  testing::TestDrives drives;
  const fs::path d = drives.Add('D');
  // A day no pass holds; its disappearance shows that the releaser really deletes.
  drives.WriteFile('D', "_VIDEO_BACKUP_/20121231/Old/CH01/a.mp4");
  const platform::CalendarTime today = Local(2013, 2, 1);
  const platform::CalendarTime days[] = {Local(2013, 1, 1), Local(2013, 1, 2), Local(2013, 1, 3)};
  const char* const dayTexts[] = {"20130101", "20130102", "20130103"};
  StorageEnvironment environment = StorageEnvironment::System();
  environment.now = [today] { return today; };
  environment.freeSpace = [](std::string_view, std::uint64_t& bytes) {
    // No release ever makes room, so every request keeps looking for days to delete and none may
    // end in kDirectoryReady.
    bytes = 0;
    return 0;
  };
  StorageManager storage({}, StorageTiming{}, environment);
  storage.DetectFixedDrives();
  storage.SetDriveEnabled('D' - 'C', true);

  std::atomic<bool> stop{false};
  std::atomic<int> releaseRequests{0};
  std::thread releaser([&] {
    while (!stop.load()) {
      std::string directory;
      EXPECT_NE(storage.GetBackupDirectory(today, "Other", "CH01", directory), kDirectoryReady);
      releaseRequests.fetch_add(1);
      std::this_thread::yield();
    }
  });
  std::atomic<int> lost{0};
  std::vector<std::thread> passes;
  passes.reserve(3);
  for (int p = 0; p < 3; ++p) {
    passes.emplace_back([&, p] {
      const std::string folder = std::string("D:\\_VIDEO_BACKUP_\\") + dayTexts[p] + "\\S" +
                                 std::to_string(p) + "\\CH01\\";
      for (int round = 0; round < 30; ++round) {
        // The hold lasts for one round and ends after the checks below. Between rounds the day is
        // free to be released.
        const DayHold hold = storage.HoldDay(days[p]);
        std::vector<std::string> written;
        for (int piece = 0; piece < 3; ++piece) {
          // The folder may have gone with its day since the last round, so it is created again
          // before writing.
          CreateDirectoryPath(folder);
          const std::string path = folder + std::to_string(round) + "-" + std::to_string(piece);
          platform::File file;
          if (file.Open(path, platform::File::Mode::CreateNew) && file.Close()) {
            written.push_back(path);
          }
          std::this_thread::yield();
        }
        for (const std::string& path : written) {
          if (!platform::FileExists(path)) lost.fetch_add(1);
        }
        // A file that could not be created counts as lost too; otherwise a folder deleted before
        // the open would go unnoticed.
        if (written.size() != 3) lost.fetch_add(1);
      }
    });
  }
  for (std::thread& pass : passes) pass.join();
  while (releaseRequests.load() < 3) std::this_thread::yield();
  // At least three requests have finished by now, so the check on 20121231 does not depend on how
  // early the releaser got going.
  stop.store(true);
  releaser.join();

  EXPECT_EQ(lost.load(), 0);
  EXPECT_FALSE(fs::exists(d / "_VIDEO_BACKUP_" / "20121231"));
}

}  // namespace
}  // namespace storage
