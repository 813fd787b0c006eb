/*
 * Plays one file on a thread of its own, timing frames against a clock that maps wall time to
 * media time. Callers change the shared state under mutex_ and notify wake_; Run looks at that
 * state again on each turn and carries out seeks and steps itself. The lock is released while
 * decoding and drawing, so callers are not held up by either. While the thread runs, file_ belongs
 * to it, so opening and closing a file join the thread first.
 */
#include "players/port_player.h"

#include <algorithm>
#include <cmath>

#include "platform/frame_sink.h"
#include "platform/sync.h"

namespace players {
namespace {

// The longest single wait for a frame. A frame far ahead (a gap in the
// recording, or a time the file makes up) is waited for in such steps, so
// the wait always fits the clock.
constexpr double kMaxWaitMs = 1000;

}  // namespace

// Destroying a std::thread that is still joinable would end the process.
PortPlayer::~PortPlayer() {
  StopThread();
}

bool PortPlayer::OpenFile(const std::string& hostPath, long headerBytes) {
  // Joins any running thread, so file_ can be opened without the lock. If the open then fails, the
  // port stays closed.
  CloseFile();
  if (!file_.Open(hostPath, headerBytes)) return false;
  platform::LockGuard lock(mutex_);
  open_ = true;
  seekTo_ = -1;
  shownMs_ = 0;
  durationMs_ = file_.DurationMs();
  frameIntervalMs_ = file_.FrameIntervalMs();
  return true;
}

bool PortPlayer::CloseFile() {
  Stop();
  platform::LockGuard lock(mutex_);
  if (!open_) return false;
  file_.Close();
  open_ = false;
  durationMs_ = 0;
  return true;
}

bool PortPlayer::Play(platform::HWND display) {
  platform::LockGuard lock(mutex_);
  if (!open_) return false;
  display_ = display;
  if (!thread_.joinable()) {
    // The last StopThread left this true; a new thread would quit at once.
    quit_ = false;
    RebaseLocked(static_cast<double>(shownMs_), Clock::now());
    thread_ = std::thread(&PortPlayer::Run, this);
  }
  return true;
}

void PortPlayer::StopThread() {
  {
    platform::LockGuard lock(mutex_);
    if (!thread_.joinable()) return;
    quit_ = true;
  }
  wake_.NotifyAll();
  // Joined without the lock, because Run needs it to see quit_.
  thread_.join();
}

bool PortPlayer::Stop() {
  StopThread();
  platform::LockGuard lock(mutex_);
  paused_ = false;
  speedStep_ = 0;
  atEnd_ = false;
  stepForward_ = 0;
  stepBack_ = 0;
  shownMs_ = 0;
  // The next play starts from the beginning.
  seekTo_ = open_ ? 0 : -1;
  return open_;
}

bool PortPlayer::Pause(bool pause) {
  {
    platform::LockGuard lock(mutex_);
    if (!open_) return false;
    if (pause != paused_) {
      // Fixes the media time reached before the state changes. Paused at 800 ms and resumed 5 s
      // later, the clock goes on from 800, not 5800.
      RebaseLocked(MediaNowLocked(Clock::now()), Clock::now());
      paused_ = pause;
    }
  }
  wake_.NotifyAll();
  return true;
}

bool PortPlayer::Fast() {
  {
    platform::LockGuard lock(mutex_);
    if (!open_) return false;
    // Rebasing first keeps the new speed from applying to time already played: 1000 ms played at
    // normal speed would otherwise turn into 2000.
    RebaseLocked(MediaNowLocked(Clock::now()), Clock::now());
    speedStep_ = std::min(speedStep_ + 1, kMaxSpeedStep);
  }
  wake_.NotifyAll();
  return true;
}

bool PortPlayer::Slow() {
  {
    platform::LockGuard lock(mutex_);
    if (!open_) return false;
    RebaseLocked(MediaNowLocked(Clock::now()), Clock::now());
    speedStep_ = std::max(speedStep_ - 1, -kMaxSpeedStep);
  }
  wake_.NotifyAll();
  return true;
}

bool PortPlayer::OneByOne() {
  {
    platform::LockGuard lock(mutex_);
    if (!open_) return false;
    paused_ = true;
    ++stepForward_;
  }
  wake_.NotifyAll();
  return true;
}

bool PortPlayer::OneByOneBack() {
  {
    platform::LockGuard lock(mutex_);
    if (!open_) return false;
    paused_ = true;
    ++stepBack_;
  }
  wake_.NotifyAll();
  return true;
}

bool PortPlayer::SetPlayedTime(std::uint32_t ms) {
  {
    platform::LockGuard lock(mutex_);
    if (!open_) return false;
    // A newer seek replaces one not yet carried out, and steps still waiting are dropped with it.
    seekTo_ = ms;
    stepForward_ = 0;
    stepBack_ = 0;
  }
  wake_.NotifyAll();
  return true;
}

std::uint32_t PortPlayer::FileTimeSeconds() const {
  platform::LockGuard lock(mutex_);
  // Rounds to the nearest second: 1499 ms gives 1, 1500 gives 2.
  return static_cast<std::uint32_t>((durationMs_ + 500) / 1000);
}

std::uint32_t PortPlayer::PlayedTimeMs() const {
  platform::LockGuard lock(mutex_);
  return static_cast<std::uint32_t>(shownMs_);
}

float PortPlayer::PlayPos() const {
  platform::LockGuard lock(mutex_);
  if (!open_) return 0;
  if (atEnd_) return 1;
  if (durationMs_ <= 0) return 0;
  // Below 1 until the last frame is out, whatever the rounding of the length.
  return std::min(static_cast<float>(shownMs_) / static_cast<float>(durationMs_), 0.999f);
}

double PortPlayer::MediaNowLocked(Clock::time_point now) const {
  if (paused_) return baseMediaMs_;
  const double elapsed = std::chrono::duration<double, std::milli>(now - baseWall_).count();
  // The speed is 2 to the power of the step: 100 ms of wall time is 400 ms of media at step 2 and
  // 50 ms at step -1.
  return baseMediaMs_ + elapsed * std::ldexp(1.0, speedStep_);
}

void PortPlayer::RebaseLocked(double mediaMs, Clock::time_point now) {
  baseMediaMs_ = mediaMs;
  baseWall_ = now;
}

void PortPlayer::Show(const DecodedFrame& frame) {
  platform::HWND display;
  {
    platform::LockGuard lock(mutex_);
    display = display_;
  }
  platform::DrawFrame(display, {frame.width, frame.height, frame.stride, frame.pixels.data()});
}

void PortPlayer::Run() {
  DecodedFrame frame;
  bool pending = false;  // decoded, waiting for its time
  platform::UniqueLock lock(mutex_);
  // Shows frame at once and restarts the clock from it; false at the end.
  // Runs with the lock held and lets it go while drawing, which the
  // analysis does not follow into a lambda.
  const auto showNow = [&](bool got) NO_THREAD_SAFETY_ANALYSIS {
    // A frame decoded ahead is either the one shown now or made stale by the seek.
    pending = false;
    if (!got) {
      atEnd_ = true;
      shownMs_ = durationMs_;
      return;
    }
    atEnd_ = false;
    shownMs_ = frame.ptsMs;
    RebaseLocked(static_cast<double>(frame.ptsMs), Clock::now());
    lock.Unlock();
    Show(frame);
    lock.Lock();
  };
  while (!quit_) {
    if (seekTo_ >= 0 || stepBack_ > 0) {
      std::int64_t target = seekTo_;
      if (target < 0) {
        // With 1560 shown and 40 ms frames the target is 1520; near the start it stops at 0.
        target = std::max<std::int64_t>(0, shownMs_ - frameIntervalMs_);
        --stepBack_;
      }
      // Cleared before the lock is released, so a seek requested during SeekTo is kept for the
      // next turn.
      seekTo_ = -1;
      lock.Unlock();
      const bool got = file_.SeekTo(target, frame);
      lock.Lock();
      showNow(got);
      continue;
    }
    if (stepForward_ > 0) {
      --stepForward_;
      if (atEnd_) continue;
      bool got = true;
      // A pending frame is already the next one; decoding again would skip it.
      if (!pending) {
        lock.Unlock();
        got = file_.NextFrame(frame);
        lock.Lock();
      }
      showNow(got);
      continue;
    }
    if (atEnd_) {
      wake_.Wait(lock);
      continue;
    }
    // This comes before the pause test, so one frame is decoded ahead even while paused.
    if (!pending) {
      lock.Unlock();
      const bool got = file_.NextFrame(frame);
      lock.Lock();
      if (got) {
        pending = true;
      } else {
        atEnd_ = true;
        shownMs_ = durationMs_;
      }
      continue;
    }
    if (paused_) {
      wake_.Wait(lock);
      continue;
    }
    const Clock::time_point now = Clock::now();
    const double early = static_cast<double>(frame.ptsMs) - MediaNowLocked(now);
    if (early > 0) {
      // Turns media time into wall time: 80 ms early at double speed is a 40 ms wait. Any wake-up
      // goes back to the top, since the state may have changed.
      const auto wait = std::chrono::duration<double, std::milli>(
          std::min(early / std::ldexp(1.0, speedStep_), kMaxWaitMs));
      wake_.WaitUntil(lock, now + std::chrono::duration_cast<Clock::duration>(wait));
      continue;
    }
    pending = false;
    shownMs_ = frame.ptsMs;
    lock.Unlock();
    Show(frame);
    lock.Lock();
  }
}

}  // namespace players
