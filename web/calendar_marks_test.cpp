// The calendar's marks and the overview's activity from a real backup tree,
// a real configuration database and a real system log.
#include "web/calendar_marks.h"

#include <gtest/gtest.h>

#include "offsite/offsite_config.h"
#include "offsite/upload_queue.h"
#include "persistence/missed_pieces.h"
#include "web/overview.h"
#include "web/recorder_activity.h"
#include "web/testing/tree_and_log_test.h"

namespace web {
namespace {

constexpr const char* kMissed = "20270101150000-20270101151000-2.mp4";
constexpr const char* kDayBefore = "20261231";

// Adds the configuration database to the tree and log of the base fixture. The code under test
// gets only its path, so what a test saves through the queue or the helpers must be readable from
// the file itself.
class CalendarMarksTest : public testing::TreeAndLogTest {
 protected:
  // The tree's plain piece, as the offsite queue names it.
  static std::string QueuedPath(const std::string& name) {
    // The same server and channel that the first test gives to MissPiece, so the held, missed and
    // copied hours meet in one row of the calendar.
    return std::string("D:\\_VIDEO_BACKUP_\\") + testing::kDay + "\\Gate\\CAM 1\\" + name;
  }

  void MissPiece(const std::string& server, const std::string& channel, const std::string& name) {
    persistence::MissedPiece missed;
    missed.server = server;
    missed.channelName = channel;
    missed.piece = name;
    missed.reason = "playback refused";
    // The table must report one row saved; otherwise a missing mark later could come from the
    // setup instead of the calendar.
    ASSERT_EQ(persistence::SaveMissedPiece(Config(), missed), 1);
  }

  std::string Config() const { return Path("config.db"); }
};

// Feeds one mark from each source and checks that they end in the right place: the missed piece
// and the offsite copy as hour masks in the row, the released day in its own list.
TEST_F(CalendarMarksTest, MissedCopiedAndReleasedHoursBesideTheHeldOnes) {
  MissPiece("Gate", "CAM 1", kMissed);
  offsite::UploadQueue queue(Config());
  ASSERT_TRUE(queue.Add(QueuedPath(testing::kPlainPiece), "k1", testing::kDay, 22));
  // Queued but not marked copied, so hour 9 must stay out of the offsite mask.
  ASSERT_TRUE(queue.Add(QueuedPath(testing::kMarkedPiece), "k2", testing::kDay, 71));
  ASSERT_TRUE(queue.MarkCopied(queue.PiecesOfDay(testing::kDay).at(0).id, "sha"));  // by path
  // Of the three lines with the release head only this one also has the success tail; 20261230 and
  // 20261229 must not show up among the days.
  log_.LogSystem(persistence::LOG_INFO, "Release Disk (D:\\_VIDEO_BACKUP_\\%s) Successfully.",
                 kDayBefore);
  log_.LogSystem(persistence::LOG_INFO, "Release Disk (E:\\_VIDEO_BACKUP_\\20261230) Fail.");
  log_.LogSystem(persistence::LOG_INFO,
                 "Release Disk (E:\\_VIDEO_BACKUP_\\20261229) Skipped, Backup In Progress.");

  // 14 is more than the two days known here, so nothing is cut off.
  const std::string json = CalendarAnswer(14, Config(), LogDatabase());
  // Held at 8 and 9; 15 missed; the plain piece of 8 copied, the marked
  // one of 9 still waiting.
  EXPECT_NE(json.find(R"("days":["20270101","20261231"])"), std::string::npos) << json;
  // Bit n stands for hour n: 768 is 256 + 512 for hours 8 and 9, 32768 is bit 15, and 256 is bit 8
  // alone.
  EXPECT_NE(json.find(R"("server":"Gate","channel":"CAM 1","hours":{"20270101":768},)"
                      R"("missing":{"20270101":32768},"offsite":{"20270101":256}})"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("released":["20261231"])"), std::string::npos) << json;

  // One day asked for: the newest; the released day and its mark fall off.
  const std::string newest = CalendarAnswer(1, Config(), LogDatabase());
  // The closing bracket right after the first day shows that no second one follows.
  EXPECT_NE(newest.find(R"("days":["20270101"])"), std::string::npos) << newest;
  // With no released day left to show, the key itself is absent, not an empty list.
  EXPECT_EQ(newest.find("released"), std::string::npos) << newest;
}

// Every refused path differs from the accepted first one in a single respect: the channel "..",
// the tree's folder, a day of seven digits, the file name, one level too many, or a lower-case
// drive letter. A failure therefore points at one check.
TEST(CalendarMarks, PiecesOfQueuedPathsOnlyInTheTree) {
  const struct {
    const char* path;
    bool piece;
  } cases[] = {
      {"D:\\_VIDEO_BACKUP_\\20270101\\Gate\\CAM 1\\20270101080000-20270101081000-2.mp4", true},
      {"D:\\_VIDEO_BACKUP_\\20270101\\Gate\\..\\20270101080000-20270101081000-2.mp4", false},
      {"D:\\OTHER\\20270101\\Gate\\CAM 1\\20270101080000-20270101081000-2.mp4", false},
      {"D:\\_VIDEO_BACKUP_\\2027011\\Gate\\CAM 1\\20270101080000-20270101081000-2.mp4", false},
      {"D:\\_VIDEO_BACKUP_\\20270101\\Gate\\CAM 1\\notes.txt", false},
      {"D:\\_VIDEO_BACKUP_\\20270101\\Gate\\CAM 1\\x\\20270101080000-20270101081000-2.mp4", false},
      {"d:\\_VIDEO_BACKUP_\\20270101\\Gate\\CAM 1\\20270101080000-20270101081000-2.mp4", false},
  };
  for (const auto& c : cases) {
    const auto piece = PieceOfTreePath(c.path);
    EXPECT_EQ(piece.has_value(), c.piece) << c.path;
    if (piece) {
      EXPECT_EQ(piece->drive, 'D');
      EXPECT_EQ(piece->server, "Gate");
      EXPECT_EQ(piece->channel, "CAM 1");
    }
  }
}

// Follows the offsite state of three recorders through the queue: Gate with everything copied,
// Yard with one piece waiting and one failing, Depot with nothing queued. The log lines then
// decide which piece counts as the last one landed.
TEST_F(CalendarMarksTest, EachRecordersOffsiteStateAndLastPieceLanded) {
  const std::vector<std::string> servers = {"Gate", "Yard", "Depot"};
  offsite::OffsiteConfig config;
  ASSERT_TRUE(offsite::SaveOffsiteConfig(Config(), config));  // off
  EXPECT_EQ(ReadRecorderActivity(servers, Config(), LogDatabase()).at("Gate").offsite,
            OffsiteState::kOff);

  // With offsite copying off, Gate reads as kOff; the other states are expected only once it is
  // enabled.
  config.enabled = true;
  ASSERT_TRUE(offsite::SaveOffsiteConfig(Config(), config));
  offsite::UploadQueue queue(Config());
  const std::string yard = std::string("D:\\_VIDEO_BACKUP_\\") + testing::kDay + "\\Yard\\CAM 2\\";
  ASSERT_TRUE(queue.Add(QueuedPath(testing::kPlainPiece), "k1", testing::kDay, 22));
  ASSERT_TRUE(queue.Add(yard + testing::kPlainPiece, "k2", testing::kDay, 22));
  ASSERT_TRUE(queue.Add(yard + testing::kMarkedPiece, "k3", testing::kDay, 22));
  const auto pieces = queue.PiecesOfDay(testing::kDay);  // Gate's first, by path
  ASSERT_EQ(pieces.size(), 3u);
  ASSERT_TRUE(queue.MarkCopied(pieces[0].id, "sha"));
  // By path, index 1 and 2 are Yard's two pieces. The retry makes Yard failing while both still
  // count as queued.
  ASSERT_TRUE(queue.MarkRetry(pieces[2].id, 1, 0, "the store answered 503"));
  log_.LogServer(persistence::LOG_INFO, "Gate", "CAM 1",
                 "[D:] 20270101080000-20270101081000-motion.mp4 Download Success !");
  log_.LogServer(persistence::LOG_INFO, "Gate", "CAM 2",
                 "[E:] 20270101090000-20270101091000-alarm.mp4 Download Success !");
  // The latest line of Gate, but a failed download, so the piece logged just before it on CAM 2
  // stays the last one.
  log_.LogServer(persistence::LOG_ERROR, "Gate", "CAM 1",
                 "[D:] 20270101100000-20270101101000-alarm.mp4 Download Fail !");

  const auto activity = ReadRecorderActivity(servers, Config(), LogDatabase());
  const RecorderActivity& gate = activity.at("Gate");
  EXPECT_EQ(gate.offsite, OffsiteState::kCopied);
  EXPECT_EQ(gate.offsiteQueued, 0);
  EXPECT_EQ(gate.lastPiece, "20270101090000-20270101091000-alarm.mp4");
  EXPECT_EQ(gate.lastPieceChannel, "CAM 2");
  EXPECT_FALSE(gate.lastPieceTime.empty());
  const RecorderActivity& yard_ = activity.at("Yard");
  EXPECT_EQ(yard_.offsite, OffsiteState::kFailing);
  EXPECT_EQ(yard_.offsiteQueued, 2);
  EXPECT_EQ(yard_.offsiteError, "the store answered 503");
  // No log line names Yard, so it has no last piece.
  EXPECT_TRUE(yard_.lastPiece.empty());
  // Copying the failing piece clears the failure; the other one still waits, so Yard goes from
  // kFailing to kQueued.
  ASSERT_TRUE(queue.MarkCopied(pieces[2].id, "sha"));
  EXPECT_EQ(ReadRecorderActivity(servers, Config(), LogDatabase()).at("Yard").offsite,
            OffsiteState::kQueued);
  // A recorder with nothing in the queue counts as copied. This reads the activity taken before
  // the last copy, which did not touch Depot.
  EXPECT_EQ(activity.at("Depot").offsite, OffsiteState::kCopied);

  engine::ServerStatus status;
  status.server = "Gate";
  const std::string json = OverviewJson({status}, {}, 0, "", activity);
  // The text sought stops at the opening quote of lastPieceTime, because the time depends on when
  // the test writes its log lines.
  EXPECT_NE(json.find(R"("offsite":"copied","offsiteQueued":0,"offsiteError":"",)"
                      R"("lastPiece":"20270101090000-20270101091000-alarm.mp4",)"
                      R"("lastPieceChannel":"CAM 2","lastPieceTime":")"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace web
