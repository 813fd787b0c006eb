// Test helpers: a temporary folder removed with everything in it, and a
// program folder pointed at it for the life of the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/program_folder.h"

namespace platform::testing {

class TestFolder {
 public:
  // Below parent, the system's temporary folder unless told; Path() is empty
  // when the folder cannot be made.
  explicit TestFolder(
      const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / "recolta-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TestFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  // Host path, no trailing separator.
  const std::string& Path() const { return path_; }
  std::string Sub(std::string_view relative) const { return path_ + "/" + std::string(relative); }

  // Writes a file below the folder, creating its parent folders.
  void Write(std::string_view relative, std::string_view content) const {
    std::filesystem::path file = Sub(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }

  // Content of a file below the folder; empty when it cannot be read.
  std::string Read(std::string_view relative) const {
    std::ifstream in(Sub(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

// A temporary program folder for the life of the object.
class TestProgramFolder : public TestFolder {
 public:
  TestProgramFolder() { SetProgramFolderForTests(Path()); }
  ~TestProgramFolder() { SetProgramFolderForTests(""); }
};

}  // namespace platform::testing
