// A small backup tree on drive D of a program folder's drive map, with the
// traps a piece request must not fall into: a link to a file outside the
// tree, a channel folder that links outside it, a file that is no piece.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace web::testing {

inline constexpr const char* kDay = "20270101";
inline constexpr const char* kPlainPiece = "20270101080000-20270101081000-2.mp4";
inline constexpr const char* kMarkedPiece = "20270101090000-20270101091000-3.mp4";
inline constexpr const char* kLinkedPiece = "20270101100000-20270101101000-3.mp4";
// The bytes of the plain piece: an MP4 file-type box, then some more.
inline const std::string kPlainBytes = std::string(
                                           "\0\0\0\x18"
                                           "ftypisom",
                                           12) +
                                       "rest of it";
inline const std::string kSecret = "root:secret outside the tree";

// Writes Drives.ini into folder and the tree below folder/D; folder/secret.mp4
// and folder/outside/ lie beside the tree.
inline void MakeBackupTree(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path root(folder);
  const fs::path day = root / "D" / "_VIDEO_BACKUP_" / kDay;
  fs::create_directories(day / "Gate" / "CAM 1");
  fs::create_directories(day / "Yard");
  fs::create_directories(root / "outside");
  auto write = [](const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  };
  write(root / "Drives.ini", "[Drives]\nD=" + (root / "D").string() + "\n");
  write(day / "Gate" / "CAM 1" / kPlainPiece, kPlainBytes);
  write(day / "Gate" / "CAM 1" / kMarkedPiece, std::string(64, 'H') + "payload");
  write(day / "Gate" / "CAM 1" / "notes.txt", "not a piece");
  write(root / "secret.mp4", kSecret);
  write(root / "outside" / kPlainPiece, kSecret);
  fs::create_symlink(root / "secret.mp4", day / "Gate" / "CAM 1" / kLinkedPiece);
  fs::create_directory_symlink(root / "outside", day / "Yard" / "CAM 2");
}

}  // namespace web::testing
