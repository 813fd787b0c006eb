/*
 * Checks where a server goes on after a stop, from a new server without a stored day to records
 * holding impossible channels. Several tests send the record through Stored, because saving and
 * loading in the config store changes it: a finished last channel comes back with a later day.
 * FirstChannel and ResumeDue are then asked about the loaded record with a fixed now, so the
 * machine's clock plays no part.
 */
#include "engine/backup_progress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/backup_plan.h"
#include "persistence/config_store.h"
#include "platform/testing/local_time.h"
#include "platform/testing/test_folder.h"

namespace engine {
namespace {

using platform::testing::LocalFields;
using platform::testing::LocalTime;
using platform::testing::ScopedTimeZone;

// Gives each test its own folder for the database; temp_ is declared before folder_ because
// folder_ is initialised from its path.
class ProgressTest : public ::testing::Test {
 protected:
  ProgressTest() : zone_("Europe/Berlin"), folder_(temp_.Path()) {}

  // The progress as a server loads it: written and read back by the store,
  // which moves a finished last channel to the next day.
  BackupProgress Stored(const BackupProgress& progress) {
    const std::string database = folder_ + "/AutoBackup.db";
    EXPECT_EQ(persistence::SaveProgress(database, "S", progress), 1);
    BackupProgress loaded = NewServerProgress();
    EXPECT_EQ(persistence::LoadProgress(database, "S", &loaded), 1);
    return loaded;
  }

  ScopedTimeZone zone_;
  platform::testing::TestFolder temp_;
  std::string folder_;
};

// Without a stored day ResumeDue returns false before it looks at dates or channels.
TEST_F(ProgressTest, NewServerHasNothingToResume) {
  const BackupProgress progress = NewServerProgress();
  EXPECT_EQ(progress.done, 1u);
  EXPECT_FALSE(ProgressHasDay(progress));
  EXPECT_FALSE(ResumeDue(progress, 0, 0, 4, LocalTime(2013, 1, 10)));
  EXPECT_EQ(FirstChannel(progress, 4), 0);
}

TEST_F(ProgressTest, RecordHoldsTheDayAtMidnight) {
  // Longer than the name field, to show the cut: 47 characters remain in front of the terminating
  // zero.
  const std::string longName(60, 'x');
  const BackupProgress progress =
      MakeProgress(longName.c_str(), 4, LocalTime(2013, 1, 7, 13, 14, 15), 2, false);
  EXPECT_EQ(std::string(progress.szServerName), std::string(47, 'x'));
  EXPECT_EQ(progress.channelCount, 4u);
  EXPECT_EQ(progress.day.wYear, 2013);
  EXPECT_EQ(progress.day.wMonth, 1);
  EXPECT_EQ(progress.day.wDay, 7);
  EXPECT_EQ(progress.day.wHour + progress.day.wMinute + progress.day.wSecond, 0);
  EXPECT_EQ(progress.channel, 2u);
  EXPECT_EQ(progress.done, 0u);
  EXPECT_EQ(ProgressDay(progress), LocalTime(2013, 1, 7));
}

// The channel was begun but not finished, so the store leaves the day alone and channel 2 is done
// again from its start.
TEST_F(ProgressTest, StoppedDuringAChannelResumesThere) {
  const CalendarTime now = LocalTime(2013, 1, 10, 12);
  BackupProgress progress = Stored(MakeProgress("S", 4, LocalTime(2013, 1, 7), 2, false));
  EXPECT_EQ(ProgressDay(progress), LocalTime(2013, 1, 7));
  EXPECT_TRUE(ResumeDue(progress, 0, 0, 4, now));
  EXPECT_EQ(FirstChannel(progress, 4), 2);
}

TEST_F(ProgressTest, FinishedLastChannelPointsToTheNextDay) {
  // Channel 3 is the last of 4 and finished, so the 9th comes back as the 10th.
  BackupProgress progress = Stored(MakeProgress("S", 4, LocalTime(2013, 1, 9), 3, true));
  EXPECT_EQ(ProgressDay(progress), LocalTime(2013, 1, 10));
  EXPECT_EQ(FirstChannel(progress, 4), 0);
  // The next day is today: nothing to resume; it lies before today: resume.
  EXPECT_FALSE(ResumeDue(progress, 0, 0, 4, LocalTime(2013, 1, 10, 18)));
  EXPECT_TRUE(ResumeDue(progress, 0, 0, 4, LocalTime(2013, 1, 11, 8)));
  // A date range that ended on the finished day has nothing left.
  EXPECT_FALSE(ResumeDue(progress, 1, LocalTime(2013, 1, 9, 23, 59, 59), 4, LocalTime(2013, 2, 1)));
  EXPECT_TRUE(ResumeDue(progress, 1, LocalTime(2013, 1, 12, 23, 59, 59), 4, LocalTime(2013, 2, 1)));

  // Started but not finished: the same day stays.
  progress = Stored(MakeProgress("S", 4, LocalTime(2013, 1, 9), 3, false));
  EXPECT_EQ(ProgressDay(progress), LocalTime(2013, 1, 9));
  // No day before today is left, but the unfinished channel alone is enough to resume.
  EXPECT_TRUE(ResumeDue(progress, 0, 0, 4, LocalTime(2013, 1, 9, 18)));
}

TEST_F(ProgressTest, FinishedMiddleChannelRepeatsIt) {
  // Passed on directly, without the store, since only the channel rule is tested.
  const BackupProgress progress = MakeProgress("S", 4, LocalTime(2013, 1, 9), 1, true);
  EXPECT_EQ(FirstChannel(progress, 4), 1);
  // Days are over but channels remain: resume.
  EXPECT_TRUE(ResumeDue(progress, 0, 0, 4, LocalTime(2013, 1, 9, 18)));
}

TEST_F(ProgressTest, DayThirtyTwoIsTheFirstOfTheNextMonth) {
  BackupProgress progress = Stored(MakeProgress("S", 4, LocalTime(2013, 1, 31), 3, true));
  // The store raises the day without carrying it into the month; ProgressDay turns January 32 into
  // February 1, and December 32 into January 1 of the next year.
  EXPECT_EQ(progress.day.wDay, 32);
  EXPECT_EQ(ProgressDay(progress), LocalTime(2013, 2, 1));
  progress = Stored(MakeProgress("S", 4, LocalTime(2012, 12, 31), 3, true));
  EXPECT_EQ(ProgressDay(progress), LocalTime(2013, 1, 1));
}

// The first channel always names one the server has, whatever was stored.
TEST(FirstChannelTest, StaysWithinTheServersChannels) {
  struct Case {
    std::uint32_t channel;
    std::uint32_t done;
    int first;
  };
  // With 4 channels, 3 is the last valid one: unfinished it is repeated, finished it wraps to 0.
  // From 4 upwards the answer is 0 whatever done says, also for values that would be negative as a
  // signed 32-bit number.
  const Case cases[] = {
      {2, 0, 2}, {2, 1, 2},        {3, 0, 3},        {3, 1, 0},           {4, 0, 0},
      {4, 1, 0}, {1u << 31, 0, 0}, {1u << 31, 1, 0}, {0xFFFFFFFFu, 0, 0}, {0xFFFFFFFFu, 1, 0},
  };
  for (const Case& c : cases) {
    BackupProgress progress = NewServerProgress();
    progress.channel = c.channel;
    progress.done = c.done;
    EXPECT_EQ(FirstChannel(progress, 4), c.first) << c.channel << " done " << c.done;
  }
}

}  // namespace
}  // namespace engine
