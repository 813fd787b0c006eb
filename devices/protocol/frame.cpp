#include "devices/protocol/frame.h"

namespace protocol {

std::vector<std::uint8_t> EncodeFrame(MessageType type, const std::vector<std::uint8_t>& payload) {
  const auto length = static_cast<std::uint32_t>(payload.size() + 1);
  std::vector<std::uint8_t> out;
  out.reserve(payload.size() + 5);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  out.push_back(static_cast<std::uint8_t>(type));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

void FrameDecoder::Feed(const std::uint8_t* data, std::size_t size) {
  if (failed_ || size == 0) return;
  // Drop consumed bytes before growing, so the buffer stays near one frame.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

FrameDecoder::Result FrameDecoder::Next(Frame& out) {
  if (failed_) return Result::Error;
  const std::size_t available = buffer_.size() - start_;
  if (available < 4) return Result::NeedMore;
  const std::uint8_t* p = buffer_.data() + start_;
  const std::uint32_t length =
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  if (length == 0 || length > kMaxFrameLength) {
    failed_ = true;
    return Result::Error;
  }
  if (available < 5) return Result::NeedMore;
  const std::uint8_t type = p[4];
  if (type < kFirstMessageType || type > kLastMessageType) {
    failed_ = true;
    return Result::Error;
  }
  if (available < 4 + static_cast<std::size_t>(length)) return Result::NeedMore;
  out.type = static_cast<MessageType>(type);
  out.payload.assign(p + 5, p + 4 + length);
  start_ += 4 + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return Result::Frame;
}

}  // namespace protocol
