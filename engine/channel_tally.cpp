/*
 * Tracks the open channels of a pass and releases them strictly in order.
 */
#include "engine/channel_tally.h"

namespace engine {

bool ChannelTally::Begin(int channel) {
  begun_ = channel;
  channels_[channel];
  return channel == open_;
}

void ChannelTally::Seal(int channel, int result) {
  Channel& c = channels_[channel];
  c.sealed = true;
  c.result = result;
}

std::vector<ChannelTally::Closed> ChannelTally::TakeClosed() {
  std::vector<Closed> closed;
  // With 2 open, a finished 3 stays put; once 2 ends, one call returns both.
  for (auto it = channels_.find(open_);
       it != channels_.end() && it->second.sealed && it->second.inFlight == 0;
       it = channels_.find(open_)) {
    closed.push_back({open_, it->second.result, it->second.unfinished, begun_ > open_});
    channels_.erase(it);
    ++open_;
  }
  return closed;
}

}  // namespace engine
