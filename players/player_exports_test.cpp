// The player libraries as Revue loads them: by name from the program folder,
// playing a generated recording into a window's frame sink.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "platform/civil_time.h"
#include "platform/frame_sink.h"
#include "platform/library.h"
#include "platform/sync.h"
#include "platform/testing/test_folder.h"
#include "players/player_api.h"
#include "players/testing/test_recording.h"
#include "simulators/recorder_sim/content.h"

namespace players {
namespace {

// An arbitrary handle, not a real window: it is just the key under which a test registers its sink
// and which it then passes to play.
constexpr HWND kDisplay = 0x5151;
constexpr LONG kPort = 1;

// Stands in for the window. The library draws from its playing thread while the test reads from
// its own, so the members are guarded by the mutex. Of the picture itself it keeps just the centre
// pixel, copied during the call, and so holds no pointer into the frame afterwards.
class CollectingSink : public platform::FrameSink {
 public:
  void DrawFrame(const platform::VideoFrame& frame) override {
    platform::LockGuard lock(mutex_);
    ++frames_;
    width_ = frame.width;
    height_ = frame.height;
    std::memcpy(&centre_,
                frame.pixels + std::ptrdiff_t{frame.height / 2} * frame.stride +
                    std::ptrdiff_t{frame.width / 2} * 4,
                4);
    changed_.NotifyAll();
  }
  // Waits up to 10 s for the condition over (frames, centre pixel); also
  // re-checks between frames, for conditions on the library's state.
  bool WaitFor(const std::function<bool(int, std::uint32_t)>& done) {
    // A fixed deadline for the whole wait, so that frames arriving steadily cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    platform::UniqueLock lock(mutex_);
    // The condition runs with mutex_ held. It must use the frame count it is given and not call
    // Frames() or Width(), which lock the same mutex. Conditions that ask the library for its
    // state also take its locks inside this one, so a library that held those locks while drawing
    // would deadlock here.
    while (!done(frames_, centre_)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The short timeout matters when no frame is drawn any more, such as when the position
      // reaches 1 only after the last DrawFrame has already notified.
      changed_.WaitFor(lock, std::chrono::milliseconds(10));
    }
    return true;
  }
  int Frames() {
    platform::LockGuard lock(mutex_);
    return frames_;
  }
  int Width() {
    platform::LockGuard lock(mutex_);
    return width_;
  }

 private:
  platform::Mutex mutex_;
  platform::ConditionVariable changed_;
  int frames_ GUARDED_BY(mutex_) = 0;
  int width_ GUARDED_BY(mutex_) = 0;
  int height_ GUARDED_BY(mutex_) = 0;
  std::uint32_t centre_ GUARDED_BY(mutex_) = 0;
};

// Pixels are 0xAARRGGBB: 0xFF0000FF has blue 255 and red 0 and passes, 0xFFFF0000 does not. The
// initial centre of 0 is not blue either, so a wait for blue cannot succeed before a frame is
// drawn.
bool IsBlue(std::uint32_t pixel) {
  return (pixel & 0xFF) > 200 && ((pixel >> 16) & 0xFF) < 60;
}

// The functions of one library, bound by their prefixed names.
struct Library {
  explicit Library(const std::string& file, const std::string& prefix) {
    module = platform::LoadLibrary(std::string(RECOLTA_PROGRAM_FOLDER) + "\\" + file);
    // Joins prefix and name, so "PlayM4_" and "Play" look up PlayM4_Play. A name the library does
    // not export is expected to leave a null pointer, which the tests check for where it matters.
    const auto bind = [&](const char* name) {
      return platform::GetProcAddress(module, (prefix + name).c_str());
    };
    // When loading failed, the pointers keep their null defaults, and the tests report the null
    // module themselves.
    if (module == nullptr) return;
    openFile = reinterpret_cast<OpenFileFn>(bind("OpenFile"));
    closeFile = reinterpret_cast<CloseFileFn>(bind("CloseFile"));
    play = reinterpret_cast<PlayFn>(bind("Play"));
    stop = reinterpret_cast<StopFn>(bind("Stop"));
    pause = reinterpret_cast<PauseFn>(bind("Pause"));
    fast = reinterpret_cast<FastFn>(bind("Fast"));
    slow = reinterpret_cast<SlowFn>(bind("Slow"));
    oneByOne = reinterpret_cast<OneByOneFn>(bind("OneByOne"));
    // Looked up by the common name alone; the BackOne name of dhplay.dll is not tried, and the
    // test that steps back uses PlayCtrl.dll.
    oneByOneBack = reinterpret_cast<OneByOneBackFn>(bind("OneByOneBack"));
    getFileTime = reinterpret_cast<GetFileTimeFn>(bind("GetFileTime"));
    getPlayedTimeEx = reinterpret_cast<GetPlayedTimeExFn>(bind("GetPlayedTimeEx"));
    setPlayedTimeEx = reinterpret_cast<SetPlayedTimeExFn>(bind("SetPlayedTimeEx"));
    getPlayPos = reinterpret_cast<GetPlayPosFn>(bind("GetPlayPos"));
  }
  platform::HMODULE module = nullptr;
  OpenFileFn openFile = nullptr;
  CloseFileFn closeFile = nullptr;
  PlayFn play = nullptr;
  StopFn stop = nullptr;
  PauseFn pause = nullptr;
  FastFn fast = nullptr;
  SlowFn slow = nullptr;
  OneByOneFn oneByOne = nullptr;
  OneByOneBackFn oneByOneBack = nullptr;
  GetFileTimeFn getFileTime = nullptr;
  GetPlayedTimeExFn getPlayedTimeEx = nullptr;
  SetPlayedTimeExFn setPlayedTimeEx = nullptr;
  GetPlayPosFn getPlayPos = nullptr;
};

class PlayerExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.Sub("20130105083000-20130105090000-2.mp4");
    ASSERT_TRUE(testing::WriteRecording(path_, testing::PlayCtrlMark()));
    platform::RegisterFrameSink(kDisplay, &sink_);
  }
  void TearDown() override {
    // Closing comes before unregistering, so that playing has ended when the sink goes. A test may
    // have closed the port already; a second close just returns 0. The pointer is null when the
    // library did not load.
    if (lib_.closeFile != nullptr) lib_.closeFile(kPort);
    platform::UnregisterFrameSink(kDisplay);
  }

  platform::testing::TestFolder folder_;
  std::string path_;
  CollectingSink sink_;
  Library lib_{"PlayCtrl.dll", "PlayM4_"};
};

TEST(PlayerLibraries, EachExportsItsPrefixedFunctions) {
  struct Case {
    const char* file;
    const char* prefix;
    // Whether the library also exports BackOne under its prefix; checked in both directions, so an
    // extra export fails as well as a missing one.
    bool backOne;
  };
  for (const Case& c :
       {Case{"PlayCtrl.dll", "PlayM4_", false}, Case{"dhplay.dll", "PLAY_", true},
        Case{"NVPlayM4.dll", "NVPlayM4_", false}, Case{"ZRA_MP4Play.dll", "MP4Play_", false}}) {
    const Library lib(c.file, c.prefix);
    ASSERT_NE(lib.module, nullptr) << c.file;
    EXPECT_NE(lib.openFile, nullptr) << c.file;
    EXPECT_NE(lib.getPlayPos, nullptr) << c.file;
    const std::string prefix = c.prefix;
    EXPECT_NE(platform::GetProcAddress(lib.module, (prefix + "StopSound").c_str()), nullptr);
    EXPECT_EQ(platform::GetProcAddress(lib.module, (prefix + "BackOne").c_str()) != nullptr,
              c.backOne)
        << c.file;
    // Nothing of another library's.
    EXPECT_EQ(platform::GetProcAddress(lib.module,
                                       prefix == "PLAY_" ? "PlayM4_OpenFile" : "PLAY_OpenFile"),
              nullptr);
  }
}

TEST_F(PlayerExportsTest, PlaysFramesIntoTheWindowUntilTheEnd) {
  ASSERT_NE(lib_.module, nullptr);
  // Windows-form path with the doubled backslash Revue builds.
  const std::string windowsPath = folder_.Path() + "\\\\20130105083000-20130105090000-2.mp4";
  ASSERT_EQ(lib_.openFile(kPort, windowsPath.c_str()), 1);
  // 50 frames of 40 ms make 2000 ms, reported here in whole seconds.
  EXPECT_EQ(lib_.getFileTime(kPort), 2u);
  EXPECT_EQ(lib_.getPlayedTimeEx(kPort), 0u);
  EXPECT_EQ(lib_.getPlayPos(kPort), 0.0f);
  ASSERT_EQ(lib_.play(kPort, kDisplay), 1);
  // The third frame is due at 80 ms, so the played time has left 0 by the time it is checked
  // below.
  ASSERT_TRUE(sink_.WaitFor([](int frames, std::uint32_t) { return frames >= 3; }));
  EXPECT_EQ(sink_.Width(), 160);
  EXPECT_GT(lib_.getPlayedTimeEx(kPort), 0u);
  // Four steps reach the top speed of 2^4, 16 times normal, at which the full two seconds take 125
  // ms.
  for (int i = 0; i < 4; ++i) lib_.fast(kPort);
  ASSERT_TRUE(sink_.WaitFor([&](int, std::uint32_t) { return lib_.getPlayPos(kPort) >= 1.0f; }));
  EXPECT_EQ(static_cast<int>(lib_.getPlayPos(kPort)), 1);
  // At the end the played time is the file's duration, not the 1960 ms at which the last frame
  // starts.
  EXPECT_EQ(lib_.getPlayedTimeEx(kPort), 2000u);
  // Playing faster shortens the waits between frames but drops none of them.
  EXPECT_EQ(sink_.Frames(), 50);
}

TEST_F(PlayerExportsTest, SeekPauseAndFrameStepsShowTheFrameAtThatTime) {
  ASSERT_EQ(lib_.openFile(kPort, path_.c_str()), 1);
  ASSERT_EQ(lib_.play(kPort, kDisplay), 1);
  // Playing has begun by now, so an unknown number of frames may already have been drawn. That is
  // why the steps below count from the number read after the seek.
  ASSERT_EQ(lib_.pause(kPort, 1), 1);
  ASSERT_EQ(lib_.setPlayedTimeEx(kPort, 1500), 1);
  // The first frame at or after 1500 ms is number 38, at 1520 ms, in the blue half. Both parts are
  // needed: the time shows where the library says it is, the colour what was really drawn.
  ASSERT_TRUE(sink_.WaitFor([&](int, std::uint32_t centre) {
    return IsBlue(centre) && lib_.getPlayedTimeEx(kPort) == 1520;
  }));
  const int shown = sink_.Frames();
  ASSERT_EQ(lib_.oneByOne(kPort), 1);
  // Equality, not at least: one step draws exactly one frame. The next frame is 40 ms on, at 1560
  // ms, and the step back returns to 1520.
  ASSERT_TRUE(sink_.WaitFor([&](int frames, std::uint32_t) { return frames == shown + 1; }));
  EXPECT_EQ(lib_.getPlayedTimeEx(kPort), 1560u);
  ASSERT_EQ(lib_.oneByOneBack(kPort), 1);
  ASSERT_TRUE(sink_.WaitFor([&](int frames, std::uint32_t) { return frames == shown + 2; }));
  EXPECT_EQ(lib_.getPlayedTimeEx(kPort), 1520u);
  // Paused: the position holds.
  EXPECT_LT(lib_.getPlayPos(kPort), 1.0f);
  EXPECT_EQ(sink_.Frames(), shown + 2);
}

TEST_F(PlayerExportsTest, StopRewindsAndCloseEndsEverything) {
  ASSERT_EQ(lib_.openFile(kPort, path_.c_str()), 1);
  ASSERT_EQ(lib_.play(kPort, kDisplay), 1);
  ASSERT_EQ(lib_.setPlayedTimeEx(kPort, 1000), 1);
  ASSERT_TRUE(
      sink_.WaitFor([&](int, std::uint32_t) { return lib_.getPlayedTimeEx(kPort) >= 1000; }));
  ASSERT_EQ(lib_.stop(kPort), 1);
  EXPECT_EQ(lib_.getPlayedTimeEx(kPort), 0u);
  // Paused, the next play shows its first frame and holds there.
  ASSERT_EQ(lib_.pause(kPort, 1), 1);
  ASSERT_EQ(lib_.play(kPort, kDisplay), 1);
  // Frames from 1000 ms on are blue, so this waits for a red one from the start of the recording,
  // which shows that Stop rewound the picture and not just the reported time.
  ASSERT_TRUE(sink_.WaitFor([&](int, std::uint32_t centre) { return !IsBlue(centre); }));
  EXPECT_EQ(lib_.getPlayedTimeEx(kPort), 0u);
  ASSERT_EQ(lib_.closeFile(kPort), 1);
  // Nothing is open on the port any more, so closing and playing report failure and the file time
  // falls back to 0.
  EXPECT_EQ(lib_.closeFile(kPort), 0);
  EXPECT_EQ(lib_.play(kPort, kDisplay), 0);
  EXPECT_EQ(lib_.getFileTime(kPort), 0u);
}

// A recording's times come from the file: a last frame centuries after the
// others is waited for in steps the clock can hold, and the port stops.
TEST_F(PlayerExportsTest, AFrameFarAheadIsWaitedForWithoutOverflowingTheClock) {
  const std::string gap = folder_.Sub("gap.mp4");
  // The delay of 10^13 ms is about 317 years. As nanoseconds it is 10^19, more than a signed
  // 64-bit count can hold, about 9.22 * 10^18, so converting the whole wait to such a clock unit
  // would overflow.
  ASSERT_TRUE(testing::WriteRecording(
      gap, testing::PlayCtrlMark(),
      {.frames = 10, .container = "matroska", .lastFrameDelayMs = 10'000'000'000'000}));
  ASSERT_EQ(lib_.openFile(kPort, gap.c_str()), 1);
  ASSERT_EQ(lib_.play(kPort, kDisplay), 1);
  // Nine of the ten frames are due normally; the tenth is the one far ahead, and the player is
  // left waiting for it.
  ASSERT_TRUE(sink_.WaitFor([](int frames, std::uint32_t) { return frames >= 9; }));
  EXPECT_LT(lib_.getPlayPos(kPort), 1.0f);
  // Slowing to a sixteenth makes the remaining wait 16 times longer still, and changes the speed
  // while the player is in that wait.
  for (int i = 0; i < 4; ++i) lib_.slow(kPort);
  // Stop has to interrupt the wait; the count that follows shows that the last frame was not drawn
  // early on the way out.
  ASSERT_EQ(lib_.stop(kPort), 1);
  EXPECT_EQ(sink_.Frames(), 9);
}

// A piece cut from a simulated recorder's video, seconds [95, 125], begins
// at the key frame of second 94: each library plays its 31 s from the first
// frame to the last, and seeks within it.
TEST(PlayerLibraries, EachPlaysASimulatedPieceFromItsFirstToItsLastFrame) {
  const auto start = platform::CivilFromSeconds(platform::DaysFromCivil(2026, 12, 17) * 86400);
  // The simulated video lasts 300 seconds from midnight, so the piece lies well inside it.
  const auto end = platform::CivilFromSeconds(platform::CivilSeconds(start) + 300);
  struct Case {
    const char* file;
    const char* prefix;
    std::string mark;
  };
  const Case cases[] = {{"PlayCtrl.dll", "PlayM4_", testing::PlayCtrlMark()},
                        {"dhplay.dll", "PLAY_", testing::DhPlayMark()},
                        {"NVPlayM4.dll", "NVPlayM4_", testing::NVPlayM4Mark()},
                        {"ZRA_MP4Play.dll", "MP4Play_", testing::Mp4PlayMark()}};
  platform::testing::TestFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = recorder_sim::MakeVideoFile("Yard", 2, 2, start, end, c.mark);
    // Starting at the key frame of second 94 and ending at 125 gives the 31 seconds that the
    // checks below expect.
    const auto bytes = recorder_sim::ExpectedPlaybackBytes(file, 95, 125);
    ASSERT_TRUE(bytes);
    const std::string path = folder.Sub("piece.mp4");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the library opens the path. Truncating matters because each library's piece replaces the
    // last one under the same name.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes->data()),
               static_cast<std::streamsize>(bytes->size()));
    Library lib(c.file, c.prefix);
    ASSERT_NE(lib.module, nullptr);
    CollectingSink sink;
    platform::RegisterFrameSink(kDisplay, &sink);
    ASSERT_EQ(lib.openFile(kPort, path.c_str()), 1);
    EXPECT_EQ(lib.getFileTime(kPort), 31u);
    ASSERT_EQ(lib.play(kPort, kDisplay), 1);
    // At 16 times normal speed the 31 seconds take about 2, well within the 10 that WaitFor
    // allows.
    for (int i = 0; i < 4; ++i) lib.fast(kPort);
    ASSERT_TRUE(sink.WaitFor([&](int, std::uint32_t) { return lib.getPlayPos(kPort) >= 1.0f; }));
    EXPECT_EQ(sink.Frames(), 31 * recorder_sim::kVideoFramesPerSecond);
    EXPECT_EQ(sink.Width(), recorder_sim::kVideoWidth);
    EXPECT_EQ(lib.getPlayedTimeEx(kPort), 31000u);
    // Paused before the seek, so that the time stays at 15000 for the exact comparison and does
    // not run past it between two checks.
    ASSERT_EQ(lib.pause(kPort, 1), 1);
    ASSERT_EQ(lib.setPlayedTimeEx(kPort, 15000), 1);
    EXPECT_TRUE(
        sink.WaitFor([&](int, std::uint32_t) { return lib.getPlayedTimeEx(kPort) == 15000; }));
    // Seeking back from the end must also clear the finished state, or the position would stay at
    // 1.
    EXPECT_LT(lib.getPlayPos(kPort), 1.0f);
    lib.stop(kPort);
    lib.closeFile(kPort);
    // The sink lives for one round of the loop, so it is unregistered after the port is closed and
    // before it is destroyed; the next round registers its own under the same handle.
    platform::UnregisterFrameSink(kDisplay);
  }
}

TEST_F(PlayerExportsTest, RefusesBadPortsAndFilesWithoutAStream) {
  // The start looks like a recording's header, but what follows the first 64 bytes is no
  // container, so the contents must be the reason for refusal.
  folder_.Write("generated.mp4", "IMKH" + std::string(5000, '\x5a'));
  EXPECT_EQ(lib_.openFile(kPort, folder_.Sub("generated.mp4").c_str()), 0);
  EXPECT_EQ(lib_.openFile(kPort, folder_.Sub("absent.mp4").c_str()), 0);
  // The path is a good recording here, so the port numbers -1 and 32 alone cause the refusal.
  EXPECT_EQ(lib_.openFile(-1, path_.c_str()), 0);
  EXPECT_EQ(lib_.openFile(32, path_.c_str()), 0);
  // After these failed opens the port must still count as empty: nothing to play, and a position
  // of 0.
  EXPECT_EQ(lib_.play(kPort, kDisplay), 0);
  EXPECT_EQ(lib_.getPlayPos(kPort), 0.0f);
}

}  // namespace
}  // namespace players
