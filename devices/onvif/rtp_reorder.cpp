/*
 * Keeps early packets in a ring of slots indexed by sequence number modulo kWindow. Push stores a
 * packet and calls Step while the slot at next_ is filled; Flush steps until nothing is held.
 */
#include "devices/onvif/rtp_reorder.h"

namespace onvif {

void RtpReorder::Step() {
  auto& slot = slots_[*next_ % kWindow];
  if (slot) {
    const std::vector<std::uint8_t> packet = std::move(*slot);
    slot.reset();
    --held_;
    sink_(packet);
  } else {
    ++lost_;
  }
  next_ = static_cast<std::uint16_t>(*next_ + 1);
}

void RtpReorder::Push(std::uint16_t sequence, std::vector<std::uint8_t> packet) {
  if (!next_) next_ = sequence;
  // The signed 16-bit difference survives the wrap: with next_ at 65534, sequence 1 is 3 ahead.
  // With next_ at 100, sequence 140 is 40 ahead, so nine steps bring next_ to 109 and the distance
  // to 31.
  const auto ahead = [&] { return static_cast<std::int16_t>(sequence - *next_); };
  // Behind the window: a copy, or one already counted lost.
  if (ahead() < 0) return;
  while (static_cast<std::size_t>(ahead()) >= kWindow) Step();
  auto& slot = slots_[sequence % kWindow];
  if (slot) return;
  slot = std::move(packet);
  ++held_;
  while (slots_[*next_ % kWindow]) Step();
}

void RtpReorder::Flush() {
  while (held_ > 0) Step();
}

}  // namespace onvif
