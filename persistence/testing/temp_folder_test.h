// Test fixture of this folder: a temporary program folder with its own
// data-protection key and a capture of the debugger output.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/data_protection.h"
#include "platform/debug_output.h"
#include "platform/program_folder.h"
#include "platform/testing/test_folder.h"

namespace persistence::testing {

class TempFolderTest : public ::testing::Test {
 protected:
  // A derived fixture that overrides this must call it before using Path(), which would otherwise
  // return names directly under the root.
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    folder_ = temp_.Path();
    platform::SetProgramFolderForTests(folder_);
    platform::SetKeyFileForTests(folder_ + "/key/protection.key");
    // The capture runs on whichever thread writes debug output, hence the lock around the list.
    platform::SetDebugOutputCapture([this](const std::string& text) {
      std::lock_guard guard(captureMutex_);
      if (!text.empty()) debugOutput_.push_back(text);
    });
  }

  // The capture refers to this object, so it is detached before the members go away;
  // SetDebugOutputCapture waits for a running capture because both take the same mutex.
  void TearDown() override {
    platform::SetDebugOutputCapture({});
    platform::SetKeyFileForTests("");
    platform::SetProgramFolderForTests("");
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Returns a copy made under the lock, so other threads may keep writing meanwhile.
  std::vector<std::string> DebugOutput() {
    std::lock_guard guard(captureMutex_);
    return debugOutput_;
  }
  void ClearDebugOutput() {
    std::lock_guard guard(captureMutex_);
    debugOutput_.clear();
  }

  platform::testing::TestFolder temp_;
  std::string folder_;

 private:
  std::mutex captureMutex_;
  std::vector<std::string> debugOutput_;
};

}  // namespace persistence::testing
