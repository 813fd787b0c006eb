// A process-wide trace writer for failures outside the event log's reach:
// each line "|yyyy-mm-dd_hh:mm:ss|<tag>:<message>\r\n" goes to the debugger
// output; no file is written.
#pragma once

#include <string>

#include "platform/sync.h"

namespace persistence {

class COutputInfo {
 public:
  static constexpr int kLineBufferSize = 20480;

  explicit COutputInfo(std::string tag = "");
  COutputInfo(const COutputInfo&) = delete;
  COutputInfo& operator=(const COutputInfo&) = delete;
  virtual ~COutputInfo();

  // 0 when written; -1 (nothing written) when prefix and message exceed the
  // line buffer.
  int OutputInfo(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // The process's instance, created on first use; safe from any thread.
  static COutputInfo& Instance();

 private:
  std::string tag_;
  std::string line_ GUARDED_BY(lock_);
  platform::CriticalSection lock_;
};

}  // namespace persistence
