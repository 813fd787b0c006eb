/*
 * Picks the drive and folder for each backup file, and makes room by deleting old day folders when
 * no enabled drive has any. A request first looks for a drive with room; failing that, the policy
 * decides between the alarm and a series of releases. Searching, releasing and holding days share
 * directoryLock_, while the drive flags and the policy are atomics read without it. DayHold
 * objects keep a count per day in the manager, and the release passes over any day whose count is
 * not zero.
 */
#include "storage/storage_manager.h"

#include <chrono>
#include <initializer_list>
#include <thread>
#include <utility>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/sound.h"
#include "platform/sync.h"
#include "storage/backup_file_name.h"
#include "storage/directory_name.h"
#include "storage/disk_release.h"
#include "storage/free_space.h"

namespace storage {
namespace {

bool ValidIndex(int index) {
  return index >= 0 && index < StorageManager::kDriveCount;
}

// The letter is lower case here, unlike in DriveLetter: index 0 gives "SaveDisk_c".
std::string DiskParamKey(int index) {
  return std::string("SaveDisk_") + static_cast<char>('c' + index);
}

// Opens "<root>\_VIDEO_BACKUP_" and below it each of levels, by exact names
// and without following a link.
bool OpenTreeFolder(const std::string& root, std::initializer_list<std::string> levels,
                    platform::Directory& folder) {
  platform::Directory drive;
  if (!drive.Open(root) || !folder.Open(drive, kBackupFolder)) return false;
  for (const std::string& level : levels) {
    platform::Directory below;
    if (!below.Open(folder, level)) return false;
    // The parent is replaced only after the level below it was opened through it, so every step
    // starts from an open folder and not from a path looked up anew.
    folder = std::move(below);
  }
  return true;
}

// "<root>\_VIDEO_BACKUP_\<day>\<server>\<channel>"
std::string ChannelFolder(const std::string& root, const std::string& day, std::string_view server,
                          std::string_view channel) {
  // Server and channel names pass through SafeDirectoryName here and in BackupFileExists. Both
  // must map them alike, or a file already saved would not be found.
  return root + "\\" + kBackupFolder + "\\" + day + "\\" + SafeDirectoryName(server) + "\\" +
         SafeDirectoryName(channel);
}

}  // namespace

StorageEnvironment StorageEnvironment::System() {
  StorageEnvironment environment;
  environment.now = [] { return platform::Now(); };
  environment.beep = [](platform::DWORD frequencyHz, platform::DWORD durationMs) {
    platform::Beep(frequencyHz, durationMs);
  };
  environment.freeSpace = [](std::string_view root, std::uint64_t& bytes) {
    return storage::FreeSpace(root, bytes);
  };
  return environment;
}

StorageManager::StorageManager(LogCallback log, StorageTiming timing,
                               StorageEnvironment environment)
    : log_(std::move(log)), timing_(timing), environment_(std::move(environment)) {}

std::string StorageManager::DriveRoot(int index) {
  return std::string{DriveLetter(index), ':'};
}

bool StorageManager::IsDrivePresent(int index) const {
  return ValidIndex(index) && present_[index].load() != 0;
}

bool StorageManager::IsDriveEnabled(int index) const {
  return ValidIndex(index) && enabled_[index].load() != 0;
}

void StorageManager::SetDriveEnabled(int index, bool enabled) {
  if (ValidIndex(index)) enabled_[index].store(enabled ? 1 : 0);
}

void StorageManager::DetectFixedDrives() {
  for (const std::string& root : platform::GetLogicalDriveStrings()) {
    if (platform::GetDriveType(root) != platform::DriveType::Fixed) continue;
    // Only the form "D:\" is taken: a letter, a colon and a backslash. A and B give the indexes -2
    // and -1, which ValidIndex rejects.
    if (root.size() != 3 || root.compare(1, 2, ":\\") != 0) continue;
    const int index = root[0] - 'C';
    if (ValidIndex(index)) present_[index].store(1);
  }
}

void StorageManager::LoadDiskParams(ParamStore& params) {
  for (int i = 0; i < kDriveCount; ++i) {
    std::string value;
    const bool stored = params.LoadParam(DiskParamKey(i), value) != 0;
    // A missing row disables the drive, as any value other than "YES" does.
    SetDriveEnabled(i, stored && value == "YES");
  }
}

void StorageManager::SaveDiskParams(ParamStore& params) const {
  for (int i = 0; i < kDriveCount; ++i) {
    // Rows of absent drives are left as they are, so a drive that is unplugged for a while keeps
    // its setting.
    if (IsDrivePresent(i)) params.SaveParam(DiskParamKey(i), IsDriveEnabled(i) ? "YES" : "NO");
  }
}

void StorageManager::SetDiskFullPolicy(int policy) {
  diskFullPolicy_.store(policy);
}

int StorageManager::DiskFullPolicy() const {
  return diskFullPolicy_.load();
}

int StorageManager::FreeSpace(std::string_view root, std::uint64_t& bytes) const {
  bytes = 0;
  return environment_.freeSpace(root, bytes);
}

int StorageManager::FindDriveWithRoom() const {
  for (int i = 0; i < kDriveCount; ++i) {
    if (!IsDrivePresent(i) || !IsDriveEnabled(i)) continue;
    std::uint64_t bytes = 0;
    if (FreeSpace(DriveRoot(i), bytes) != 0) return -2;
    if (HasRoom(bytes)) return i;
  }
  return -1;
}

int StorageManager::GetBackupDirectory(platform::CalendarTime day, std::string_view server,
                                       std::string_view channel, std::string& directory,
                                       std::string_view preferredRoot) {
  platform::UniqueLock lock(directoryLock_);
  const std::string dayText = DayText(day);
  // A preferred root that is unknown, disabled, full or cannot be measured is passed over here,
  // and the general search follows.
  const int preferred = DriveWithRoom(preferredRoot);
  const int found = preferred >= 0 ? preferred : FindDriveWithRoom();
  if (found >= 0) {
    directory = ChannelFolder(DriveRoot(found), dayText, server, channel) + "\\";
    return kDirectoryReady;
  }
  if (found == -2) return kDiskError;
  if (DiskFullPolicy() != 0) {
    // The alarm takes seconds; other workers need not wait behind it to
    // find out that they stop too.
    lock.Unlock();
    SoundAlarm();
    return kDiskFullAlarm;
  }
  std::string root;
  // The lock is still held, so no other worker can search or release between this release and the
  // choice of the folder.
  const int released = ReleaseUntilRoomLocked(&root);
  if (released == kDirectoryReady) directory = ChannelFolder(root, dayText, server, channel) + "\\";
  return released;
}

std::uint64_t StorageManager::ReleaseMark() const {
  platform::LockGuard lock(directoryLock_);
  return releases_;
}

int StorageManager::MakeRoomAfterLowDisk(std::string_view lowRoot, std::uint64_t sinceMark,
                                         std::string* roomRoot) {
  platform::UniqueLock lock(directoryLock_);
  for (int i = 0; i < kDriveCount; ++i) {
    const bool low = DriveRoot(i) == lowRoot;
    // The low drive counts again only if something was released on it after the download began.
    // With a mark of 4, a last release numbered 5 makes it eligible, while 4 or less skips it.
    // Even then DriveWithRoom must confirm that the room is still there.
    if (low && lastReleaseOn_[i] <= sinceMark) continue;
    if (DriveWithRoom(DriveRoot(i)) < 0) continue;
    *roomRoot = DriveRoot(i);
    return kDirectoryReady;
  }
  if (DiskFullPolicy() != 0) {
    // The alarm sleeps between beeps, so the lock is given up before it.
    lock.Unlock();
    SoundAlarm();
    return kDiskFullAlarm;
  }
  return ReleaseUntilRoomLocked(roomRoot);
}

// Each round may delete from a different drive, and only the drive just released is measured.
// *root therefore names the drive with room on success.
int StorageManager::ReleaseUntilRoomLocked(std::string* root) {
  for (int release = 0; release < kMaxReleases; ++release) {
    if (!ReleaseOldestDayLocked(*root)) return kReleaseFailed;
    std::uint64_t bytes = 0;
    if (FreeSpace(*root, bytes) != 0) return kReleasedDriveFailed;
    if (HasRoom(bytes)) return kDirectoryReady;
  }
  return kDiskError;
}

int StorageManager::DriveWithRoom(std::string_view root) const {
  for (int i = 0; i < kDriveCount; ++i) {
    if (DriveRoot(i) != root) continue;
    if (!IsDrivePresent(i) || !IsDriveEnabled(i)) return -1;
    std::uint64_t bytes = 0;
    // A failed measurement looks the same as no room here, unlike in FindDriveWithRoom, which
    // reports it as -2.
    return FreeSpace(root, bytes) == 0 && HasRoom(bytes) ? i : -1;
  }
  return -1;
}

bool StorageManager::BackupFileExists(platform::CalendarTime day, std::string_view server,
                                      std::string_view channel, std::string_view fileName) const {
  const std::string dayText = DayText(day);
  for (int i = 0; i < kDriveCount; ++i) {
    // Disabled drives are searched too, since a piece saved before its drive was switched off is
    // still a saved piece.
    if (!IsDrivePresent(i)) continue;
    platform::Directory folder;
    if (OpenTreeFolder(DriveRoot(i),
                       {dayText, SafeDirectoryName(server), SafeDirectoryName(channel)}, folder) &&
        folder.Contains(fileName)) {
      return true;
    }
  }
  return false;
}

void StorageManager::SetDayCopiedCheck(std::function<bool(const std::string& day)> copied) {
  platform::LockGuard lock(directoryLock_);
  dayCopied_ = std::move(copied);
}

int StorageManager::ReleaseOldestDay(std::string& root) {
  platform::LockGuard lock(directoryLock_);
  return ReleaseOldestDayLocked(root);
}

void StorageManager::ListDayDirectories(std::vector<std::string>& list) const {
  list.clear();
  for (const DayFolder& day : ListDayFolders()) {
    if (day.name.find('\\') != std::string::npos) continue;  // no path can name it
    list.push_back(DriveRoot(day.drive) + "\\" + kBackupFolder + "\\" + day.name);
  }
}

std::vector<StorageManager::DayFolder> StorageManager::ListDayFolders() const {
  std::vector<DayFolder> days;
  for (int i = 0; i < kDriveCount; ++i) {
    if (!IsDrivePresent(i) || !IsDriveEnabled(i)) continue;
    platform::Directory tree;
    // A drive without a backup tree simply adds no days.
    if (!OpenTreeFolder(DriveRoot(i), {}, tree)) continue;
    for (const platform::DirEntry& entry : tree.List()) {
      if (entry.isDirectory) days.push_back({i, entry.name});
    }
  }
  return days;
}

DayHold StorageManager::HoldDay(platform::CalendarTime day) {
  std::string dayText = DayText(day);
  platform::LockGuard lock(directoryLock_);
  // Holds are counted, so two passes on one day give 2, and the day becomes releasable only after
  // both have dropped theirs.
  ++heldDays_[dayText];
  return DayHold(this, std::move(dayText));
}

void StorageManager::DropHold(const std::string& day) {
  platform::LockGuard lock(directoryLock_);
  auto it = heldDays_.find(day);
  // The entry is erased at zero because the release asks only whether the day is in the map, not
  // how high its count is.
  if (it != heldDays_.end() && --it->second == 0) heldDays_.erase(it);
}

// Sorts the dated folders into held days and candidates, then chooses among the candidates, trying
// the copied ones first when a check is set. ChooseOldestDay returns an index into the list it was
// given, or a negative number when none qualifies. Held days are kept only for the log.
int StorageManager::ReleaseOldestDayLocked(std::string& root) {
  const platform::CalendarTime now = environment_.now();
  std::vector<DayFolder> candidates;
  std::vector<std::string> paths;
  std::vector<std::string> held;  // old enough, but a pass writes into them
  for (DayFolder& day : ListDayFolders()) {
    // Only dated folders are ever released: eight digits, nothing a path
    // could read as more than one level.
    if (day.name.find('\\') != std::string::npos || !DayFolderMidnight(day.name)) continue;
    std::string path = DriveRoot(day.drive) + "\\" + kBackupFolder + "\\" + day.name;
    if (heldDays_.count(day.name) != 0) {
      // Asking about this one path alone tells whether the day would have qualified: index 0 means
      // yes. Days too recent to go anyway are not reported as skipped.
      if (ChooseOldestDay({path}, now) == 0) held.push_back(std::move(path));
      continue;
    }
    // paths and candidates grow together, so one index serves both. The path is built before the
    // day's name is moved away.
    paths.push_back(std::move(path));
    candidates.push_back(std::move(day));
  }
  int chosen = -1;
  if (dayCopied_) {
    std::vector<std::string> copiedPaths;
    std::vector<std::size_t> copiedIndexes;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      // The check runs under directoryLock_, so it must not call back into the methods that take
      // that lock.
      if (!dayCopied_(candidates[i].name)) continue;
      copiedPaths.push_back(paths[i]);
      copiedIndexes.push_back(i);
    }
    const int copied = ChooseOldestDay(copiedPaths, now);
    // Translates the index back to the full list. If candidates 1 and 2 of three are copied and
    // the first of them is chosen, copied is 0 and chosen becomes 1.
    if (copied >= 0) chosen = static_cast<int>(copiedIndexes[static_cast<std::size_t>(copied)]);
  }
  // With no copied day old enough, or no check set, the oldest of all candidates goes, so a
  // lagging copy does not stop the recording of new pieces.
  if (chosen < 0) {
    chosen = ChooseOldestDay(paths, now);
    if (chosen >= 0 && dayCopied_) {
      Log("Release Disk (" + paths[static_cast<std::size_t>(chosen)] +
          ") Before Its Offsite Copy Was Complete.");
    }
  }
  if (chosen < 0) {
    for (const std::string& path : held) {
      Log("Release Disk (" + path + ") Skipped, Backup In Progress.");
    }
    Log(" No directory for release !");
    return 0;
  }
  const DayFolder& day = candidates[static_cast<std::size_t>(chosen)];
  const std::string& path = paths[static_cast<std::size_t>(chosen)];
  root = DriveRoot(day.drive);
  platform::Directory tree;
  if (OpenTreeFolder(root, {}, tree) && DeleteDirectoryTree(tree, day.name, path, log_)) {
    Log("Release Disk (" + path + ") Successfully.");
    // The counter is raised before it is stored, so the first release gets number 1 and 0 means
    // that nothing was released on that drive. MakeRoomAfterLowDisk compares these numbers with a
    // download's mark.
    lastReleaseOn_[static_cast<std::size_t>(day.drive)] = ++releases_;
    if (environment_.released) environment_.released(day.name, path);
    return 1;
  }
  // A failed deletion raises no counter, so downloads waiting for room do not take it for a
  // release.
  Log("Release Disk (" + path + ") Fail.");
  return 0;
}

void StorageManager::SoundAlarm() const {
  for (int i = 0; i < timing_.beepCount; ++i) {
    environment_.beep(timing_.beepFrequencyHz, timing_.beepDurationMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(timing_.beepPauseMs));
  }
}

void StorageManager::Log(const std::string& text) const {
  if (log_) log_(text);
}

// Adds nothing to the count: HoldDay has already raised it, and this object takes over the duty to
// lower it.
DayHold::DayHold(StorageManager* storage, std::string day)
    : storage_(storage), day_(std::move(day)) {}

DayHold::~DayHold() {
  Drop();
}

// The source is left without a manager, so its destructor drops nothing and the day is counted
// down once.
DayHold::DayHold(DayHold&& other) noexcept
    : storage_(std::exchange(other.storage_, nullptr)), day_(std::move(other.day_)) {}

DayHold& DayHold::operator=(DayHold&& other) noexcept {
  if (this != &other) {
    // The hold owned so far is given up before the new one is taken over. Without the test for
    // self-assignment, this would drop the very hold that is to be kept.
    Drop();
    storage_ = std::exchange(other.storage_, nullptr);
    day_ = std::move(other.day_);
  }
  return *this;
}

void DayHold::Drop() {
  // Clearing the pointer first makes a second Drop do nothing. DropHold takes directoryLock_ and
  // uses the manager, so the manager must outlive its holds, and no hold may be dropped by a
  // thread that has the lock.
  if (StorageManager* storage = std::exchange(storage_, nullptr)) storage->DropHold(day_);
}

}  // namespace storage
