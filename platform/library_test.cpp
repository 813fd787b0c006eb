/*
 * Checks how library names are translated and then loads a real test module to look up, call and
 * release its functions. The failure tests capture the debug output, since the reason for a failed
 * load appears there and not in the result.
 */
#include "platform/library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/debug_output.h"
#include "platform/testing/test_folder.h"
#include "platform/window_messages.h"

namespace platform {
namespace {

// Where CMake puts libPlatformTestModule.so.
const std::string kModuleFolder = PLATFORM_TEST_MODULE_FOLDER;

TEST(LibraryTest, HostPathOfWindowsNames) {
  testing::TestFolder disk;
  testing::TestProgramFolder program;
  // Maps drive C: to the temporary disk folder, so the first two rows resolve inside it.
  program.Write("Drives.ini", "[Drives]\nC=" + disk.Path() + "\n");
  // The file has to exist, because matching without case works on directory entries: the second
  // row builds "libLINKWELL.so" and ends at "libLinkwell.so".
  disk.Write("Tools/libLinkwell.so", "");
  struct Case {
    std::string windows;
    std::string host;
  } cases[] = {
      {"C:\\Tools\\Linkwell.dll", disk.Sub("Tools/libLinkwell.so")},
      {"c:\\tools\\LINKWELL.DLL", disk.Sub("Tools/libLinkwell.so")},  // found without case
      {program.Path() + "\\PlayCtrl.dll", program.Sub("libPlayCtrl.so")},
      {"dhplay.dll", "libdhplay.so"},  // a bare name: left to the library search
      {"/opt/x/libz.so", "/opt/x/libz.so"},
  };
  for (const Case& c : cases) EXPECT_EQ(LibraryHostPath(c.windows), c.host) << c.windows;
}

TEST(LibraryTest, LoadsLooksUpExactNamesAndFrees) {
  HMODULE module = LoadLibrary(kModuleFolder + "\\PlatformTestModule.dll");
  ASSERT_NE(module, nullptr);
  using Add = int (*)(int, int);
  auto add = reinterpret_cast<Add>(GetProcAddress(module, "RecoltaTestAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  // File names match without case, but symbol names do not.
  EXPECT_EQ(GetProcAddress(module, "recoltatestadd"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "RecoltaTestMissing"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "RecoltaTestAdd"), nullptr);
  FreeLibrary(module);
  FreeLibrary(nullptr);
}

TEST(LibraryTest, LoadedLibrarySharesTheWindowRegistry) {
  HMODULE module = LoadLibrary(kModuleFolder + "\\platformtestmodule.DLL");
  ASSERT_NE(module, nullptr);
  using Post = int (*)(HWND, UINT);
  auto post = reinterpret_cast<Post>(GetProcAddress(module, "RecoltaTestPost"));
  ASSERT_NE(post, nullptr);
  QueueSink sink;
  // The handle belongs to a sink created in the test program. The post arrives only if the library
  // uses the same window registry rather than a copy of its own.
  EXPECT_EQ(post(sink.Handle(), WM_USER + 9), TRUE);
  std::optional<MSG> msg = sink.Wait(1000);
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(msg->message, WM_USER + 9);
  EXPECT_EQ(msg->wParam, 7u);
  EXPECT_EQ(msg->lParam, 8);
  FreeLibrary(module);
}

// The module lies outside the library search (its run path is the test's
// folder and the program folder of the build), so its copy in a temporary
// program folder must not be found by a bare name.
TEST(LibraryTest, BareNameIsNotLookedForInTheProgramFolder) {
  testing::TestProgramFolder program;
  // The copy sits where a search of the program folder would find it, so a null module shows that
  // no such search takes place.
  std::filesystem::copy_file(kModuleFolder + "/libPlatformTestModule.so",
                             program.Sub("libPlatformTestModule.so"));
  std::string said;
  SetDebugOutputCapture([&](const std::string& text) { said += text; });
  HMODULE module = LoadLibrary("PlatformTestModule.dll");
  // The callback refers to the local string, so it is removed before the test can return.
  SetDebugOutputCapture({});
  EXPECT_EQ(module, nullptr);
  // Does nothing when the load failed as expected, and releases the module if it was loaded after
  // all.
  FreeLibrary(module);
  EXPECT_NE(said.find("LoadLibrary libPlatformTestModule.so:"), std::string::npos) << said;
}

TEST(LibraryTest, MissingLibraryFailsAndSaysWhy) {
  std::string said;
  SetDebugOutputCapture([&](const std::string& text) { said += text; });
  EXPECT_EQ(LoadLibrary(kModuleFolder + "\\NoSuchModule.dll"), nullptr);
  SetDebugOutputCapture({});
  EXPECT_NE(said.find("libNoSuchModule.so"), std::string::npos) << said;
}

}  // namespace
}  // namespace platform
