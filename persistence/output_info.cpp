/*
 * Builds one trace line at a time in a shared buffer and sends it to the debugger output.
 * OutputInfo stamps the time, adds the tag, measures the message, formats it, escapes it and
 * writes it, all under one lock. Any failure returns -1 before anything is written.
 */
#include "persistence/output_info.h"

#include <cstdarg>
#include <cstdio>

#include "platform/debug_output.h"
#include "platform/local_time.h"
#include "platform/printable_text.h"
#include "platform/sync.h"

namespace persistence {

COutputInfo::COutputInfo(std::string tag) : tag_(std::move(tag)) {
  // Room for a full line of 20480 characters plus "\r\n" and a terminating zero.
  line_.reserve(kLineBufferSize + 3);
}

COutputInfo::~COutputInfo() {
  platform::OutputDebugString("COutputInfo ~CloseLogFile \n");
  platform::OutputDebugString("COutputInfo ~COutputInfo \n");
}

int COutputInfo::OutputInfo(const char* fmt, ...) {
  if (!fmt) return -1;
  // Held until the line is written, because threads that share an instance also share line_.
  platform::LockGuard guard(lock_);
  platform::SYSTEMTIME st{};
  platform::GetLocalTime(&st);
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "|%d-%02d-%02d_%02d:%02d:%02d|", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  line_.assign(stamp);
  line_ += tag_;
  line_ += ':';
  // With tag "Revue" the prefix is 21 + 6 = 27 characters, which leaves room for 20453. The limit
  // counts the message before escaping.
  const int room = kLineBufferSize - static_cast<int>(line_.size());
  if (room < 0) return -1;

  va_list args;
  va_start(args, fmt);
  va_list measure;
  // A va_list can be walked only once, so measuring uses a copy and args stays fresh for the real
  // formatting.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (length < 0 || length > room) {
    va_end(args);
    return -1;
  }
  const std::size_t start = line_.size();
  // The extra character takes the zero that vsnprintf writes; the resize below drops it again.
  line_.resize(start + length + 1);
  std::vsnprintf(line_.data() + start, length + 1, fmt, args);
  va_end(args);
  line_.resize(start + length);
  // What the message quotes may come from a recorder: escaped, it cannot
  // act on the terminal nor end the line early.
  line_.replace(start, std::string::npos, platform::PrintableText(line_.substr(start)));
  line_ += "\r\n";
  platform::OutputDebugString(line_);
  return 0;
}

COutputInfo& COutputInfo::Instance() {
  // The language guarantees a single construction even when threads race here. The tag is empty,
  // so lines read "|stamp|:message".
  static COutputInfo instance;
  return instance;
}

}  // namespace persistence
