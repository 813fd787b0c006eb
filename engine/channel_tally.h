// The channels of one pass while their pieces end out of order: several
// pieces download at once, and the last piece of a channel may still be in
// flight when the pieces of the next one start. A channel is closed once
// every piece was handed out and each of them ended; channels close in
// order, so the resume point never passes a piece still in flight. Used by
// the worker thread only.
#pragma once

#include <map>
#include <vector>

namespace engine {

class ChannelTally {
 public:
  struct Closed {
    int channel = 0;
    int result = 0;           // what handing out its pieces ended with
    bool unfinished = false;  // a piece of it is to be fetched again
    bool nextBegun = false;   // the next channel's pieces are being handed out
  };

  // The pass begins at firstChannel.
  explicit ChannelTally(int firstChannel) : open_(firstChannel) {}

  // Channels begin in order. True when no earlier channel is still open:
  // the resume point may move to it.
  bool Begin(int channel);
  void Launched(int channel) { ++channels_[channel].inFlight; }
  void Ended(int channel) { --channels_[channel].inFlight; }
  void MarkUnfinished(int channel) { channels_[channel].unfinished = true; }
  // Every piece of the channel was handed out, or its search ended it.
  void Seal(int channel, int result);
  // The channels closed since the last call, in order.
  std::vector<Closed> TakeClosed();

 private:
  struct Channel {
    int inFlight = 0;
    bool sealed = false;
    int result = 0;
    bool unfinished = false;
  };
  int open_;  // the lowest channel not closed
  int begun_ = -1;
  std::map<int, Channel> channels_;
};

}  // namespace engine
