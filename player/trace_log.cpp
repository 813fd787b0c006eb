/*
 * Writes time-stamped lines to one file that is reused from its start once it is full. Open reads
 * the switches and must succeed before Write does anything. Both keep written_ as the fill level
 * that decides when Write goes back to the start.
 */
#include "player/trace_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/ini_file.h"
#include "platform/local_time.h"
#include "platform/sync.h"

namespace player {
namespace {

constexpr std::string_view kStartMarker = "\r\n\r\n\r\nNEW WRITE BEGIN\r\n";
constexpr std::string_view kWrapMarker = "***********OUT MAX LEN SEEK TO BEGIN************\r\n\r\n";

}  // namespace

void CTraceLog::Open(std::string_view tracePath, std::string_view switchesPath) {
  toFile_ = platform::GetPrivateProfileInt("OutputInfoToFile", "ToFile", 0, switchesPath);
  override_ = platform::GetPrivateProfileInt("OutputInfoToFile", "Override", 1, switchesPath);
  if (toFile_ == 0) return;
  // A nonzero override_ skips the first open, so the file is created anew; otherwise creation is
  // only the fallback.
  if (override_ != 0 || !file_.Open(tracePath, platform::File::Mode::ReadWrite)) {
    if (!file_.Open(tracePath, platform::File::Mode::Create)) return;
  }
  const std::int64_t size = file_.Size();
  if (size > 0) {
    file_.Seek(0, platform::File::Origin::End);
    file_.Write(kStartMarker.data(), kStartMarker.size());
    // Old content counts towards the limit: 11 old bytes plus the 23 of the marker give 34.
    written_ = static_cast<std::uint32_t>(file_.Size());
  }
}

int CTraceLog::Write(const char* format, ...) {
  if (!file_.IsOpen() || toFile_ == 0) return 0;
  platform::LockGuard lock(lock_);
  // Tested before the line is added, so the last line may run past kMaxBytes. Older bytes stay
  // behind the new ones after a wrap.
  if (written_ >= kMaxBytes) {
    file_.Seek(0, platform::File::Origin::Begin);
    file_.Write(kWrapMarker.data(), kWrapMarker.size());
    written_ = static_cast<std::uint32_t>(kWrapMarker.size());
  }
  char text[kMaxText + 1];
  va_list args;
  va_start(args, format);
  if (std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
  va_end(args);

  platform::SYSTEMTIME now;
  platform::GetLocalTime(&now);
  char stamp[24];  // room for any WORD values
  std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u\t", unsigned{now.wHour}, unsigned{now.wMinute},
                unsigned{now.wSecond});
  std::string line = stamp;
  line += text;
  line += "\r\n";
  if (file_.Write(line.data(), line.size())) written_ += static_cast<std::uint32_t>(line.size());
  return 0;
}

// Never destroyed: the file stays open until the process ends, and the
// operating system closes it.
CTraceLog& TraceLog() {
  static CTraceLog* log = new CTraceLog;
  return *log;
}

}  // namespace player
