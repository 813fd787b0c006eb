// RTP packets that came over UDP put back in the order of their sequence
// numbers within a small window. A number the window moves past without
// its packet counts as lost, and its packet, should it still come, is
// dropped: the window bounds both the delay and the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace onvif {

class RtpReorder {
 public:
  // Packets held at most; a power of two, so that a sequence number keeps
  // its slot across the wrap at 65536.
  static constexpr std::size_t kWindow = 32;
  using Sink = std::function<void(const std::vector<std::uint8_t>& packet)>;
  explicit RtpReorder(Sink sink) : sink_(std::move(sink)), slots_(kWindow) {}

  // A packet and its sequence number; the first one sets where the stream
  // starts. A copy of one already held is dropped.
  void Push(std::uint16_t sequence, std::vector<std::uint8_t> packet);
  // Hands on what is held, in order, counting the gaps: the stream ended.
  void Flush();
  std::uint64_t Lost() const { return lost_; }

 private:
  // Hands on the packet the window starts at, or counts it lost.
  void Step();

  Sink sink_;
  std::vector<std::optional<std::vector<std::uint8_t>>> slots_;
  std::optional<std::uint16_t> next_;
  std::size_t held_ = 0;
  std::uint64_t lost_ = 0;
};

}  // namespace onvif
