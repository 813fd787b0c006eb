// Where the next backup file goes: the drive table (C..Z, present and
// enabled), free space, the disk-full policy, and the release of old days.
//
// The drive table and the policy are written on the configuration window's
// thread and read by every worker; each flag is one atomic word.
// GetBackupDirectory and ReleaseOldestDay are serialised by one lock around
// the search and the release, so two workers never release at the same
// moment; the disk-full alarm sounds outside it.
//
// A running pass holds its day (HoldDay): that day's folders are never
// released, on any drive, so no pass loses the pieces it has written or
// still has to write. When nothing else can go, the directory request fails
// as on a full disk.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"
#include "platform/sync.h"
#include "platform/win_types.h"
#include "storage/log_callback.h"
#include "storage/param_store.h"
#include "storage/storage_timing.h"

namespace storage {

// Status of GetBackupDirectory.
enum BackupDirectoryStatus {
  kDirectoryReady = 0,       // directory produced
  kDiskFullAlarm = 1,        // no room, policy "stop": the alarm has sounded
  kReleaseFailed = 2,        // release policy, nothing released
  kReleasedDriveFailed = 3,  // release policy, the released drive's free space failed
  kDiskError = 4,            // a free-space query failed, or 20 releases made no room
};

// What the manager asks of the outside world; tests replace parts of it.
struct StorageEnvironment {
  std::function<platform::CalendarTime()> now;
  std::function<void(platform::DWORD frequencyHz, platform::DWORD durationMs)> beep;
  std::function<int(std::string_view root, std::uint64_t& bytes)> freeSpace;
  // After a day was released: its folder name (yyyymmdd) and path. Runs
  // under the directory lock; empty for none.
  std::function<void(const std::string& day, const std::string& path)> released;

  // Clock, beep and free space of the platform.
  static StorageEnvironment System();
};

class StorageManager;

// A running pass's hold on the day it writes into; see HoldDay.
class DayHold {
 public:
  DayHold() = default;
  ~DayHold();
  DayHold(const DayHold&) = delete;
  DayHold& operator=(const DayHold&) = delete;
  DayHold(DayHold&& other) noexcept;
  DayHold& operator=(DayHold&& other) noexcept;

 private:
  friend class StorageManager;
  DayHold(StorageManager* storage, std::string day);
  void Drop();

  StorageManager* storage_ = nullptr;
  std::string day_;
};

class StorageManager {
 public:
  static constexpr int kDriveCount = 24;  // C..Z
  static constexpr int kMaxReleases = 20;

  explicit StorageManager(LogCallback log = {}, StorageTiming timing = {},
                          StorageEnvironment environment = StorageEnvironment::System());
  StorageManager(const StorageManager&) = delete;
  StorageManager& operator=(const StorageManager&) = delete;

  // Drive table; index 0 is C. Indexes outside 0..23 read as absent and
  // disabled and are not written.
  static char DriveLetter(int index) { return static_cast<char>('C' + index); }
  static std::string DriveRoot(int index);  // "C:"
  bool IsDrivePresent(int index) const;
  bool IsDriveEnabled(int index) const;
  void SetDriveEnabled(int index, bool enabled);

  // Marks present every fixed drive C..Z of the system; never clears.
  void DetectFixedDrives();
  // Enabled = the row "SaveDisk_<letter>" is exactly "YES", for every letter.
  void LoadDiskParams(ParamStore& params);
  // Writes "YES"/"NO" for the present drives only.
  void SaveDiskParams(ParamStore& params) const;

  // 0 releases the oldest day when the disks are full; anything else stops
  // with the alarm.
  void SetDiskFullPolicy(int policy);
  int DiskFullPolicy() const;

  // 0 with the free bytes of a root such as "D:", -1 on failure.
  int FreeSpace(std::string_view root, std::uint64_t& bytes) const;
  // First present and enabled drive with room; -1 none; -2 a measurement
  // failed (later drives are not tried).
  int FindDriveWithRoom() const;

  // Chooses the disk for a file of (day, server, channel) and gives
  // "<root>\_VIDEO_BACKUP_\<yyyymmdd>\<server>\<channel>\" on status 0. Does
  // not create it. A preferred root ("E:") that is enabled and has room is
  // taken before the first such drive.
  int GetBackupDirectory(platform::CalendarTime day, std::string_view server,
                         std::string_view channel, std::string& directory,
                         std::string_view preferredRoot = {}) EXCLUDES(directoryLock_);
  // True when an entry of exactly this name exists under (day, server,
  // channel) on any present drive, enabled or not. Names match exactly, and
  // no level is a link: only what the engine itself wrote counts.
  bool BackupFileExists(platform::CalendarTime day, std::string_view server,
                        std::string_view channel, std::string_view fileName) const;

  // Counts the releases made so far; a download takes it when it starts.
  std::uint64_t ReleaseMark() const EXCLUDES(directoryLock_);
  // A download found its drive (lowRoot, "D:") below the threshold. Another
  // enabled drive with room takes the piece without a release, and so does
  // lowRoot itself when a release made room on it after the download's
  // ReleaseMark (downloads writing at once run one drive low together, and
  // whatever released first made the room for all). Only when neither, the
  // disk-full policy as when no drive has room. kDirectoryReady with
  // *roomRoot, the drive to choose again, kDiskFullAlarm after the alarm,
  // kReleaseFailed when nothing could be released, kReleasedDriveFailed or
  // kDiskError.
  int MakeRoomAfterLowDisk(std::string_view lowRoot, std::uint64_t sinceMark, std::string* roomRoot)
      EXCLUDES(directoryLock_);

  // With a check, release prefers the days it says are copied elsewhere
  // (day as "yyyymmdd"), and logs when it has to release one that is not.
  void SetDayCopiedCheck(std::function<bool(const std::string& day)> copied)
      EXCLUDES(directoryLock_);

  // Deletes the oldest day folder of the present and enabled drives. 1 with
  // the root of its drive, 0 when none qualified or the deletion failed.
  int ReleaseOldestDay(std::string& root) EXCLUDES(directoryLock_);
  // Full paths of the day folders of the present and enabled drives, C..Z.
  void ListDayDirectories(std::vector<std::string>& list) const;

  // Until the hold is dropped, no folder of day is released. Waits while a
  // release is under way, so none is half done when the pass begins.
  // Several holds may name one day.
  [[nodiscard]] DayHold HoldDay(platform::CalendarTime day);

 private:
  friend class DayHold;
  // A folder directly below a drive's "_VIDEO_BACKUP_".
  struct DayFolder {
    int drive;
    std::string name;
  };
  std::vector<DayFolder> ListDayFolders() const;
  void DropHold(const std::string& day) EXCLUDES(directoryLock_);
  int ReleaseOldestDayLocked(std::string& root) REQUIRES(directoryLock_);
  // Releases the oldest days until one gives its drive room (*root):
  // kDirectoryReady, or the status of the release that failed.
  int ReleaseUntilRoomLocked(std::string* root) REQUIRES(directoryLock_);
  // The drive of root when it is enabled and has room, else -1.
  int DriveWithRoom(std::string_view root) const;
  void SoundAlarm() const;
  void Log(const std::string& text) const;

  LogCallback log_;
  StorageTiming timing_;
  StorageEnvironment environment_;
  std::array<std::atomic<int>, kDriveCount> present_{};
  std::array<std::atomic<int>, kDriveCount> enabled_{};
  std::atomic<int> diskFullPolicy_{0};
  mutable platform::Mutex directoryLock_;
  std::map<std::string, int> heldDays_ GUARDED_BY(directoryLock_);  // day text -> holds
  std::function<bool(const std::string&)> dayCopied_ GUARDED_BY(directoryLock_);
  std::uint64_t releases_ GUARDED_BY(directoryLock_) = 0;
  // releases_ as it stood after the latest release on each drive.
  std::array<std::uint64_t, kDriveCount> lastReleaseOn_ GUARDED_BY(directoryLock_){};
};

}  // namespace storage
