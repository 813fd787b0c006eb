// One playback port of a player library: a file, and while it plays a
// thread that decodes its frames and draws them into the display window at
// their presentation times, scaled by the speed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/sync.h"
#include "platform/win_types.h"
#include "players/media_file.h"

namespace players {

class PortPlayer {
 public:
  // Speed steps of Fast and Slow: 2^-4 ... 2^4 times normal.
  static constexpr int kMaxSpeedStep = 4;

  PortPlayer() = default;
  ~PortPlayer();
  PortPlayer(const PortPlayer&) = delete;
  PortPlayer& operator=(const PortPlayer&) = delete;

  bool OpenFile(const std::string& hostPath, long headerBytes);
  bool CloseFile();
  // Starts playing into the window, or resumes; true while a file is open.
  bool Play(platform::HWND display);
  // Ends playing; the next Play starts from the beginning.
  bool Stop();
  bool Pause(bool pause);
  bool Fast();
  bool Slow();
  // Pause, then show the next or the previous frame.
  bool OneByOne();
  bool OneByOneBack();
  bool SetPlayedTime(std::uint32_t ms);

  std::uint32_t FileTimeSeconds() const;
  std::uint32_t PlayedTimeMs() const;
  float PlayPos() const;  // 1 once the last frame has been shown

 private:
  using Clock = std::chrono::steady_clock;

  void Run();
  // Media time now, from the last rebase.
  double MediaNowLocked(Clock::time_point now) const REQUIRES(mutex_);
  void RebaseLocked(double mediaMs, Clock::time_point now) REQUIRES(mutex_);
  void Show(const DecodedFrame& frame);
  void StopThread();

  mutable platform::Mutex mutex_;
  platform::ConditionVariable wake_;
  std::thread thread_;
  MediaFile file_;  // used by the thread while it runs
  bool open_ = false;
  std::int64_t durationMs_ = 0;
  std::int64_t frameIntervalMs_ = 40;

  // Shared with the thread.
  platform::HWND display_ GUARDED_BY(mutex_) = 0;
  bool quit_ GUARDED_BY(mutex_) = false;
  bool paused_ GUARDED_BY(mutex_) = false;
  int speedStep_ GUARDED_BY(mutex_) = 0;
  bool atEnd_ GUARDED_BY(mutex_) = false;
  std::int64_t seekTo_ GUARDED_BY(mutex_) = -1;
  int stepForward_ GUARDED_BY(mutex_) = 0;
  int stepBack_ GUARDED_BY(mutex_) = 0;
  double baseMediaMs_ GUARDED_BY(mutex_) = 0;
  Clock::time_point baseWall_ GUARDED_BY(mutex_);
  std::int64_t shownMs_ GUARDED_BY(mutex_) = 0;
};

}  // namespace players
