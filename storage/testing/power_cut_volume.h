// Test support (root only): an ext4 image on a loop device mounted on a
// folder, whose power can be cut: the file system is shut down without
// flushing its journal, so every write not yet synced is lost, and mounted
// again from what reached the image.
#pragma once

#include <filesystem>
#include <string>

#include "platform/testing/test_folder.h"

namespace storage::testing {

class PowerCutVolume {
 public:
  PowerCutVolume() = default;
  ~PowerCutVolume();
  PowerCutVolume(const PowerCutVolume&) = delete;
  PowerCutVolume& operator=(const PowerCutVolume&) = delete;

  // Makes and mounts the volume on mountPoint (created). False, with *why,
  // where this machine cannot (not root, no loop devices, no mkfs.ext4).
  bool Make(const std::filesystem::path& mountPoint, std::string* why);
  // Loses every write not synced: from now on the volume refuses every
  // operation. Files still open must be closed before Remount.
  bool CutPower();
  // Mounts again what reached the image, replaying its journal.
  bool Remount();

 private:
  bool Mount();
  void Unmount();

  platform::testing::TestFolder images_;
  std::filesystem::path image_;
  std::filesystem::path mountPoint_;
  bool mounted_ = false;
};

}  // namespace storage::testing
