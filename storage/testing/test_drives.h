// Test support: a temporary program folder whose Drives.ini maps letters to
// temporary folders, optionally tmpfs volumes of a chosen size (root only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/test_folder.h"

namespace storage::testing {

class TestDrives {
 public:
  TestDrives();
  ~TestDrives();
  TestDrives(const TestDrives&) = delete;
  TestDrives& operator=(const TestDrives&) = delete;

  static bool CanMount();  // running as root

  // Maps letter to a new folder; type as Drives.ini spells it. With
  // tmpfsBytes the folder is a tmpfs volume of that size. Returns the folder.
  std::filesystem::path Add(char letter, const std::string& type = "fixed",
                            std::uint64_t tmpfsBytes = 0);
  // Changes the type a letter is mapped with.
  void SetType(char letter, const std::string& type);
  std::filesystem::path Folder(char letter) const;

  // Creates a host file (and its folders) below a drive.
  void WriteFile(char letter, const std::string& relative, std::uint64_t bytes = 1);

 private:
  struct Drive {
    char letter;
    std::string type;
    std::filesystem::path folder;
    bool mounted;
  };
  void WriteMap() const;

  // Removed after the volumes below it are unmounted.
  platform::testing::TestFolder temp_;
  std::filesystem::path root_;
  std::vector<Drive> drives_;
};

}  // namespace storage::testing
