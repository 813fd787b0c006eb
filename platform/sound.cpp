/*
 * Synthesizes a sine tone and plays it through ALSA on the default device. Beep fixes its end time
 * first, lets PlayTone try, then sleeps for whatever is left, so a missing device or a failed
 * write changes the sound but not the shortest duration.
 */
#include "platform/sound.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr unsigned kRate = 48000;

// Replaces ALSA's default handler, which prints to stderr.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// Plays the tone; false when no sound device could be used.
bool PlayTone(DWORD frequencyHz, DWORD durationMs) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(SilentAlsaErrors); });
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  bool played = false;
  // The open is non-blocking so that a busy device fails at once; blocking mode is then restored
  // so that writes wait for buffer space.
  if (snd_pcm_nonblock(pcm, 0) == 0 &&
      snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                         100000) == 0) {
    // Widened before multiplying, so the product does not wrap in 32 bits; 500 ms gives 24000
    // frames.
    const std::size_t frames = static_cast<std::size_t>(kRate) * durationMs / 1000;
    std::vector<std::int16_t> samples(frames);
    // Phase advance per sample: at 1000 Hz one full turn takes 48 samples.
    const double step = 2.0 * std::numbers::pi * frequencyHz / kRate;
    for (std::size_t i = 0; i < frames; ++i) {
      samples[i] = static_cast<std::int16_t>(12000.0 * std::sin(step * static_cast<double>(i)));
    }
    std::size_t done = 0;
    played = true;
    while (done < frames) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + done, frames - done);
      // A successful recovery returns 0, so nothing is counted as done and the same frames are
      // written again.
      if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
      if (n < 0) {
        played = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // Waits for the queued frames to play; closing at once could cut off the end of the tone.
    if (played) snd_pcm_drain(pcm);
  }
  snd_pcm_close(pcm);
  return played;
}

}  // namespace

BOOL Beep(DWORD frequencyHz, DWORD durationMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(durationMs);
  // The range Windows accepts; anything else is a silent pause.
  if (frequencyHz >= 37 && frequencyHz <= 32767 && durationMs > 0) {
    PlayTone(frequencyHz, durationMs);
  }
  std::this_thread::sleep_until(end);
  return TRUE;
}

}  // namespace platform
