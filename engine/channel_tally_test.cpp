#include "engine/channel_tally.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

std::string Closed(ChannelTally& tally) {
  std::string text;
  for (const ChannelTally::Closed& c : tally.TakeClosed()) {
    text += std::to_string(c.channel) + (c.unfinished ? "u" : "") + (c.nextBegun ? "+" : "") +
            (c.result != 0 ? "!" + std::to_string(c.result) : "") + " ";
  }
  return text;
}

TEST(ChannelTallyTest, ChannelsCloseInOrderOnceEachOfTheirPiecesEnded) {
  ChannelTally tally(2);
  EXPECT_TRUE(tally.Begin(2));
  tally.Launched(2);
  tally.Launched(2);
  tally.Seal(2, 0);
  EXPECT_EQ(Closed(tally), "");  // two in flight
  // The next channel begins while the first is open: the resume point stays.
  EXPECT_FALSE(tally.Begin(3));
  tally.Launched(3);
  tally.Ended(3);
  tally.Seal(3, 0);
  EXPECT_EQ(Closed(tally), "");  // done, but behind an open channel
  tally.Ended(2);
  EXPECT_FALSE(tally.Begin(4));
  tally.MarkUnfinished(2);
  tally.Ended(2);
  EXPECT_EQ(Closed(tally), "2u+ 3+ ");
  // A channel without pieces closes at its seal; so does a failed search.
  tally.Seal(4, 0);
  EXPECT_EQ(Closed(tally), "4 ");
  EXPECT_TRUE(tally.Begin(5));
  tally.Seal(5, 7);
  EXPECT_EQ(Closed(tally), "5!7 ");
  EXPECT_EQ(Closed(tally), "");
}

}  // namespace
}  // namespace engine
