#include "storage/testing/power_cut_volume.h"

#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>

namespace storage::testing {
namespace {

// The file system's shutdown request and its flag that drops the journal's
// unwritten part, as the kernel defines them for ext4 and xfs.
constexpr unsigned long kShutdown = _IOR('X', 125, __u32);
constexpr __u32 kNoLogFlush = 2;

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

}  // namespace

PowerCutVolume::~PowerCutVolume() {
  Unmount();
}

bool PowerCutVolume::Make(const std::filesystem::path& mountPoint, std::string* why) {
  if (geteuid() != 0) {
    *why = "needs root to mount a loop device";
    return false;
  }
  image_ = std::filesystem::path(images_.Path()) / "volume.ext4";
  mountPoint_ = mountPoint;
  std::filesystem::create_directories(mountPoint_);
  if (!Run("truncate -s 96M " + Quoted(image_)) || !Run("mkfs.ext4 -q -F " + Quoted(image_))) {
    *why = "cannot make an ext4 image (mkfs.ext4)";
    return false;
  }
  if (!Mount()) {
    *why = "cannot mount an image on a loop device here";
    return false;
  }
  return true;
}

bool PowerCutVolume::Mount() {
  mounted_ = Run("mount -o loop " + Quoted(image_) + " " + Quoted(mountPoint_));
  return mounted_;
}

void PowerCutVolume::Unmount() {
  if (!mounted_) return;
  if (umount2(mountPoint_.c_str(), 0) != 0) umount2(mountPoint_.c_str(), MNT_DETACH);
  mounted_ = false;
}

bool PowerCutVolume::CutPower() {
  const int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  __u32 flags = kNoLogFlush;
  const bool cut = ioctl(fd, kShutdown, &flags) == 0;
  close(fd);
  return cut;
}

bool PowerCutVolume::Remount() {
  Unmount();
  return Mount();
}

}  // namespace storage::testing
