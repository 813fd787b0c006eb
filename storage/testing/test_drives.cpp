/*
 * Builds a throwaway drive table on disk: the constructor points the platform layer at a temporary
 * program folder, and each change to drives_ is followed by a full rewrite of Drives.ini there.
 * The destructor detaches the mounted volumes and resets the program folder.
 */
#include "storage/testing/test_drives.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/program_folder.h"

namespace storage::testing {

TestDrives::TestDrives() {
  if (temp_.Path().empty()) throw std::runtime_error("no temporary folder");
  root_ = temp_.Path();
  std::filesystem::create_directories(root_ / "program");
  platform::SetProgramFolderForTests((root_ / "program").string());
  // Even without drives the file exists, holding just its section header.
  WriteMap();
}

TestDrives::~TestDrives() {
  for (const Drive& drive : drives_) {
    // MNT_DETACH takes the volume out of the tree even while files on it are still open.
    if (drive.mounted) umount2(drive.folder.c_str(), MNT_DETACH);
  }
  platform::SetProgramFolderForTests("");
}

bool TestDrives::CanMount() {
  return geteuid() == 0;
}

std::filesystem::path TestDrives::Add(char letter, const std::string& type,
                                      std::uint64_t tmpfsBytes) {
  std::filesystem::path folder = root_ / (std::string("drive-") + letter);
  std::filesystem::create_directories(folder);
  bool mounted = false;
  // A failed mount throws before the drive is recorded, so neither drives_ nor the map mentions
  // it.
  if (tmpfsBytes != 0) {
    const std::string options = "size=" + std::to_string(tmpfsBytes);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      throw std::runtime_error("mount tmpfs failed");
    }
    mounted = true;
  }
  drives_.push_back({letter, type, folder, mounted});
  WriteMap();
  return folder;
}

void TestDrives::SetType(char letter, const std::string& type) {
  for (Drive& drive : drives_) {
    if (drive.letter == letter) drive.type = type;
  }
  WriteMap();
}

std::filesystem::path TestDrives::Folder(char letter) const {
  for (const Drive& drive : drives_) {
    if (drive.letter == letter) return drive.folder;
  }
  return {};
}

// The letter must have been added before, since Folder gives an empty path for an unknown one.
void TestDrives::WriteFile(char letter, const std::string& relative, std::uint64_t bytes) {
  const std::filesystem::path path = Folder(letter) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  const std::string block(1 << 20, 'x');
  // Writes blocks of up to 1 MiB: 3,000,000 bytes go out as 1,048,576 twice and then 902,848. Zero
  // bytes leave an empty file.
  for (std::uint64_t left = bytes; left > 0;) {
    const std::uint64_t n = left < block.size() ? left : block.size();
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

void TestDrives::WriteMap() const {
  // Opening truncates the old map, and leaving the function closes the file.
  std::ofstream out(root_ / "program" / "Drives.ini");
  out << "[Drives]\n";
  for (const Drive& drive : drives_) {
    out << drive.letter << '=' << drive.folder.string() << ',' << drive.type << "\n";
  }
}

}  // namespace storage::testing
