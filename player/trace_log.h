// The playback program's trace file (Revue.txt), switched by
// [OutputInfoToFile] ToFile and Override of the system parameter file.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/sync.h"

namespace player {

class CTraceLog {
 public:
  // The file wraps to its start once this many bytes have been written.
  static constexpr std::uint32_t kMaxBytes = 0x500000;
  static constexpr std::size_t kMaxText = 4096;

  CTraceLog() = default;
  CTraceLog(const CTraceLog&) = delete;
  CTraceLog& operator=(const CTraceLog&) = delete;

  // Reads the switches and opens the trace file; once, at start-up.
  void Open(std::string_view tracePath, std::string_view switchesPath);
  // Appends "HH:MM:SS\t<text>\r\n"; does nothing while tracing is off.
  // Callable from any thread. Always returns 0.
  int Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

  bool IsOn() const { return toFile_ != 0 && file_.IsOpen(); }

 private:
  std::int32_t toFile_ = 0;
  std::int32_t override_ = 1;
  std::uint32_t written_ = 0;
  platform::File file_;
  platform::CriticalSection lock_;
};

// The program's one trace writer.
CTraceLog& TraceLog();

}  // namespace player
