// Helpers for the libFuzzer targets: a private scratch folder for files a
// target has to write, and seed inputs that a target makes itself.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A folder of the temporary directory with a random name, readable by the
// user alone, created on first use and removed when the process exits.
// Nothing is written to a name another user could guess or pre-create.
inline const std::string& FuzzScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "recolta-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  static const struct Remover {
    ~Remover() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } remover;
  return folder;
}

// Writes each seed into the scratch folder and adds them to the arguments
// as -seed_inputs, so the run starts from inputs that reach past the first
// checks. For LLVMFuzzerInitialize, which libFuzzer calls before it reads
// its flags.
inline void AddSeedInputs(int* argc, char*** argv, const std::vector<std::string>& seeds) {
  std::string list;
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = FuzzScratchFolder() + "/seed-" + std::to_string(i);
    std::ofstream(path, std::ios::binary) << seeds[i];
    list += (list.empty() ? "" : ",") + path;
  }
  static std::string flag;
  static std::vector<char*> arguments;
  flag = "-seed_inputs=" + list;
  arguments.assign(*argv, *argv + *argc);
  arguments.push_back(flag.data());
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size()) - 1;
  *argv = arguments.data();
}

}  // namespace platform
