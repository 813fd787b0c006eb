// A reply body kept in memory up to a limit, for the HTTP clients: a store
// or a device that sends more than it should ends the transfer with a clear
// error instead of taking the process's memory.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class BoundedBody {
 public:
  explicit BoundedBody(std::size_t limit) : limit_(limit) {}

  // False, keeping nothing of it, once the body would pass the limit.
  bool Append(const char* data, std::size_t size) {
    if (exceeded_ || size > limit_ - text_.size()) {
      exceeded_ = true;
      return false;
    }
    text_.append(data, size);
    return true;
  }
  bool Exceeded() const { return exceeded_; }
  std::size_t Limit() const { return limit_; }
  // "the answer is larger than 4194304 bytes"
  std::string Problem() const {
    return "the answer is larger than " + std::to_string(limit_) + " bytes";
  }
  std::string& Text() { return text_; }

  // A write function of the curl kind (CURLOPT_WRITEFUNCTION with this body
  // as CURLOPT_WRITEDATA): taking less than offered ends the transfer.
  static std::size_t CurlWrite(char* data, std::size_t size, std::size_t count, void* body) {
    return static_cast<BoundedBody*>(body)->Append(data, size * count) ? size * count : 0;
  }

 private:
  std::size_t limit_;
  std::string text_;
  bool exceeded_ = false;
};

}  // namespace platform
