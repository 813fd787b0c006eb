#include "host/host_alerts.h"

#include <gtest/gtest.h>

#include "platform/testing/test_folder.h"

namespace host {
namespace {

TEST(HostAlertsTest, RunMarkTellsARunThatDidNotEnd) {
  platform::testing::TestFolder folder;
  RunMark first(folder.Sub("engine.running"));
  EXPECT_FALSE(first.Begin());
  first.End();
  RunMark clean(folder.Sub("engine.running"));
  EXPECT_FALSE(clean.Begin()) << "a run that ended counted as a crash";
  // No End: killed, or the power went.
  RunMark next(folder.Sub("engine.running"));
  EXPECT_TRUE(next.Begin());
  next.End();
}

TEST(HostAlertsTest, FactsOfTheEngineBecomeEvents) {
  const auto behind = EventOfFact("behind", "Gate", "3 days behind", 1, 3);
  ASSERT_TRUE(behind);
  EXPECT_EQ(behind->kind, alerts::AlertKind::kBehind);
  EXPECT_EQ(behind->recorder, "Gate");
  EXPECT_TRUE(behind->problem);
  EXPECT_EQ(behind->value, 3);
  const auto back = EventOfFact("unreachable", "Gate", "recorder back", 0, 0);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->problem);
  EXPECT_FALSE(EventOfFact("no-such-kind", "Gate", "", 1, 0));
  EXPECT_FALSE(EventOfFact(nullptr, nullptr, nullptr, 1, 0));
  // Only recolta-ctl sends tests.
  EXPECT_FALSE(EventOfFact("test", "", "", 1, 0));
}

}  // namespace
}  // namespace host
