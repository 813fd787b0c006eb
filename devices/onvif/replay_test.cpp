/*
 * Checks a replay from its parts up to whole runs. Hand-built packets, RTCP blocks and SDP texts
 * go straight into the depacketizer and the parsers, and then a real Replay plays an encoded clip
 * from a test RTSP server. In those runs the sink appends to a buffer under a mutex while the test
 * polls the percentage until it reaches 100 or falls below 0; the bytes are then decoded and
 * compared with the source frames. Faults are set on the server before a replay starts and decide
 * how it ends. Bare listeners play the recorders that are absent, silent or send oversized
 * answers.
 */
#include "devices/onvif/replay.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "devices/onvif/rtp_packet.h"
#include "devices/onvif/rtsp_client.h"
#include "devices/onvif/testing/loopback_listener.h"
#include "devices/onvif/testing/rtsp_server.h"
#include "devices/onvif/testing/video_source.h"
#include "devices/onvif/video_depacketizer.h"
#include "platform/sync.h"
#include "platform/testing/wait_for.h"
#include "platform/utc_text.h"

namespace onvif {
namespace {

using testing::RtspFaults;
using testing::TestRtspServer;
using testing::VideoClip;

// The packet only points into the payload, so the vector must outlive it and must not be resized
// while it is in use. Taking a non-const reference keeps a temporary from being passed.
RtpPacket Packet(std::vector<std::uint8_t>& payload, std::uint16_t seq, std::uint32_t ts,
                 bool marker) {
  RtpPacket p;
  p.sequence = seq;
  p.timestamp = ts;
  p.marker = marker;
  p.payload = payload.data();
  p.payloadSize = payload.size();
  return p;
}

// Puts the four-byte start code 0, 0, 0, 1 before each unit, the form in which the depacketizer is
// expected to hand units out.
std::vector<std::uint8_t> AnnexB(std::initializer_list<std::vector<std::uint8_t>> nals) {
  std::vector<std::uint8_t> out;
  for (const auto& n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// Four packets with timestamp 100 must make one access unit: an aggregate with SPS and PPS, then
// an IDR slice in three fragments.
TEST(VideoDepacketizer, H264SingleAggregatedAndFragmentedUnits) {
  std::vector<AccessUnit> units;
  VideoDepacketizer d(VideoCodec::kH264, [&](AccessUnit&& u) { units.push_back(std::move(u)); });
  const std::vector<std::uint8_t> sps = {0x67, 1, 2}, pps = {0x68, 3}, idr = {0x65, 9, 8, 7, 6};
  // Type 24 is an aggregate in which a 16-bit size precedes each unit: 0, 3 for the three SPS
  // bytes and 0, 2 for the two PPS bytes.
  std::vector<std::uint8_t> stap = {24, 0, 3, 0x67, 1, 2, 0, 2, 0x68, 3};
  // The low five bits of 0x7C give type 28, a fragment. In the second byte 0x80 marks the start,
  // 0x40 the end, and the low bits hold the real type, 5. The unit's own header byte is not sent:
  // it is rebuilt as (0x7C & 0xE0) | 5 = 0x65, the first byte of idr.
  std::vector<std::uint8_t> fu1 = {0x7C, 0x85, 9, 8}, fu2 = {0x7C, 0x05, 7}, fu3 = {0x7C, 0x45, 6};
  d.Push(Packet(stap, 1, 100, false));
  d.Push(Packet(fu1, 2, 100, false));
  d.Push(Packet(fu2, 3, 100, false));
  d.Push(Packet(fu3, 4, 100, true));
  std::vector<std::uint8_t> p1 = {0x41, 5, 5};
  d.Push(Packet(p1, 5, 200, false));  // no marker: the next timestamp ends it
  std::vector<std::uint8_t> p2 = {0x41, 6};
  d.Push(Packet(p2, 6, 300, true));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_TRUE(units[0].keyframe);
  EXPECT_EQ(units[0].annexB, AnnexB({sps, pps, idr}));
  EXPECT_EQ(units[0].timestamp, 100u);
  EXPECT_FALSE(units[1].keyframe);
  EXPECT_EQ(units[1].annexB, AnnexB({{0x41, 5, 5}}));
  EXPECT_EQ(units[2].annexB, AnnexB({{0x41, 6}}));
  // Parameter sets are also kept apart from the units, without start codes and with the SPS first.
  EXPECT_EQ(d.ParameterSets(), (std::vector<std::vector<std::uint8_t>>{sps, pps}));
}

// The same as for H.264 with H.265's two-byte unit headers, where the type is bits 1 to 6 of the
// first byte: 0x60 >> 1 = 48 and 0x62 >> 1 = 49.
TEST(VideoDepacketizer, H265AggregatedAndFragmentedUnits) {
  std::vector<AccessUnit> units;
  VideoDepacketizer d(VideoCodec::kH265, [&](AccessUnit&& u) { units.push_back(std::move(u)); });
  // VPS (32), SPS (33), PPS (34) in an AP (48); an IDR_W_RADL slice (19) in
  // three FU (49) packets; a TRAIL_R slice (1) alone.
  const std::vector<std::uint8_t> vps = {0x40, 0x01, 7}, sps = {0x42, 0x01, 8},
                                  pps = {0x44, 0x01, 9}, idr = {0x26, 0x01, 1, 2, 3};
  std::vector<std::uint8_t> ap = {0x60, 0x01, 0, 3, 0x40, 0x01, 7,    0, 3,
                                  0x42, 0x01, 8, 0, 3,    0x44, 0x01, 9};
  // The third byte is the fragment header: 0x93 is the start bit with type 19, 0x13 a middle
  // piece, 0x53 the end bit with type 19. The rebuilt header is 19 << 1 = 0x26, followed by the
  // 0x01 that the fragments carry over.
  std::vector<std::uint8_t> fu1 = {0x62, 0x01, 0x93, 1}, fu2 = {0x62, 0x01, 0x13, 2},
                            fu3 = {0x62, 0x01, 0x53, 3};
  std::vector<std::uint8_t> trail = {0x02, 0x01, 5};
  d.Push(Packet(ap, 1, 100, false));
  // The sets are known as soon as the aggregate is pushed, before a marker or a new timestamp
  // completes the unit.
  EXPECT_TRUE(d.ParameterSets().size() == 3);
  d.Push(Packet(fu1, 2, 100, false));
  d.Push(Packet(fu2, 3, 100, false));
  d.Push(Packet(fu3, 4, 100, true));
  d.Push(Packet(trail, 5, 200, true));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_TRUE(units[0].keyframe);
  EXPECT_EQ(units[0].annexB, AnnexB({vps, sps, pps, idr}));
  EXPECT_FALSE(units[1].keyframe);
  EXPECT_EQ(units[1].annexB, AnnexB({trail}));
  EXPECT_EQ(d.ParameterSets(), (std::vector<std::vector<std::uint8_t>>{vps, sps, pps}));

  VideoDepacketizer noVps(VideoCodec::kH265, [](AccessUnit&&) {});
  noVps.AddParameterSet(sps);
  noVps.AddParameterSet(pps);
  EXPECT_TRUE(noVps.ParameterSets().empty());  // a decoder needs all three
}

// A unit that lost a packet would decode as garbage, and so would every
// unit after it that refers to it: they are dropped up to the next keyframe.
TEST(VideoDepacketizer, AUnitThatLostAPacketIsDroppedUpToTheNextKeyframe) {
  // These vectors are shared by the cases below, whose packets point into them, so they must stay
  // alive and unchanged until the loop is done.
  std::vector<std::uint8_t> fu1 = {0x7C, 0x85, 1}, fu3 = {0x7C, 0x45, 3}, p = {0x41, 4},
                            idr = {0x65, 5}, p2 = {0x41, 6};
  struct Case {
    const char* what;
    std::vector<RtpPacket> packets;
  } cases[] = {
      {"a fragment's middle",
       {Packet(fu1, 10, 100, false), Packet(fu3, 12, 100, false), Packet(p, 13, 100, true),
        Packet(p, 14, 200, true), Packet(idr, 15, 300, true), Packet(p2, 16, 400, true)}},
      {"the unit's last packet, with the marker",
       {Packet(p, 10, 100, false), Packet(p, 12, 200, true), Packet(idr, 13, 300, true),
        Packet(p2, 14, 400, true)}},
      {"a unit's first packet",
       {Packet(p, 10, 100, true), Packet(p, 12, 200, true), Packet(idr, 13, 300, true),
        Packet(p2, 14, 400, true)}},
  };
  // The cases leave out one sequence number each, 11. In the first, the unit at 200 is whole but
  // follows the broken one, so it must go too; delivery resumes with the IDR at 300.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AccessUnit> units;
    VideoDepacketizer d(VideoCodec::kH264, [&](AccessUnit&& u) { units.push_back(std::move(u)); });
    for (const RtpPacket& packet : c.packets) d.Push(packet);
    std::vector<std::uint32_t> times;
    times.reserve(units.size());
    for (const AccessUnit& u : units) times.push_back(u.timestamp);
    // Only the last case starts with a packet that carries the marker. Its unit at 100 was
    // complete before the gap and is delivered, although it is no keyframe; in the other cases the
    // unit at 100 is the damaged one.
    const std::vector<std::uint32_t> expected = c.packets.front().marker
                                                    ? std::vector<std::uint32_t>{100, 300, 400}
                                                    : std::vector<std::uint32_t>{300, 400};
    EXPECT_EQ(times, expected);
    ASSERT_FALSE(units.empty());
    // In each case the last two units are the IDR at 300 and the slice at 400, so the one before
    // last must be the keyframe, whatever came earlier.
    EXPECT_EQ(units[units.size() - 2].annexB, AnnexB({{0x65, 5}}));
    EXPECT_TRUE(units[units.size() - 2].keyframe);
  }
}

// One packet that uses the optional parts of RTP together, so a wrong length for any of them would
// shift the payload.
TEST(RtpPacket, HeaderExtensionPaddingAndBye) {
  // 0xB0 is version 2 with the padding and extension bits set and no CSRC; 0xE0 is the marker with
  // payload type 96. After the 12-byte header come 0xABAC, the ONVIF replay extension, and its
  // length of 3 words: an 8-byte NTP time and a word that begins with the flags. The last byte, 2,
  // is the padding count and includes itself.
  std::vector<std::uint8_t> p = {0xB0, 0xE0, 0x01, 0x02, 0, 0,    0x10, 0,    1,    2,    3,
                                 4,    0xAB, 0xAC, 0,    3, 0x83, 0xAA, 0x7E, 0x80, 0x80, 0,
                                 0,    0,    0x80, 0,    0, 0,    0x41, 0x99, 0,    2};
  auto r = ParseRtp(p.data(), p.size());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->marker);
  EXPECT_EQ(r->payloadType, 96);
  EXPECT_EQ(r->sequence, 0x0102);
  EXPECT_EQ(r->timestamp, 0x1000u);
  ASSERT_TRUE(r->ntp);
  // 0x83AA7E80 is 2208988800, the seconds from 1900 to 1970, so the expected time is 0. The next
  // word, 0x80000000, is half a second, which must not show in the result.
  EXPECT_EQ(NtpToUnix(*r->ntp), 0x83AA7E80LL - 2208988800LL);
  EXPECT_EQ(r->payloadSize, 2u);  // two bytes of padding dropped
  EXPECT_EQ(r->payload[0], 0x41);
  EXPECT_FALSE(r->discontinuity);  // C alone
  // Byte 24 is the flags byte: 12 of header, 4 of extension header and 8 of NTP time come before
  // it.
  p[24] = 0xA0;                    // C and D
  EXPECT_TRUE(ParseRtp(p.data(), p.size())->discontinuity);
  // One byte short of the fixed RTP header.
  EXPECT_FALSE(ParseRtp(p.data(), 11));
  p[0] = 0x40;
  EXPECT_FALSE(ParseRtp(p.data(), p.size()));  // version 1

  const std::uint8_t sr[] = {0x80, 200, 0, 0};
  // RTCP lengths count 32-bit words less one. The sender report with length 0 takes 4 bytes, so
  // the BYE (203) is found only by stepping from one packet to the next.
  const std::uint8_t compound[] = {0x80, 200, 0, 0, 0x81, 203, 0, 1, 1, 2, 3, 4};
  EXPECT_FALSE(RtcpHasBye(sr, sizeof sr));
  EXPECT_TRUE(RtcpHasBye(compound, sizeof compound));
}

// The test servers check digests with this same function: known answers
// keep it honest.
TEST(RtspDigest, Md5HexOfKnownTexts) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

// The audio section comes first and has a control of its own, which must not be taken for the
// video's. The control before any m= line belongs to the session, and its * stands for the base
// address itself.
TEST(Sdp, FirstVideoSectionAndControls) {
  const std::string sdp =
      "v=0\r\na=control:*\r\nm=audio 0 RTP/AVP 0\r\na=control:trackID=0\r\n"
      "m=video 0 RTP/AVP 97\r\na=rtpmap:97 H264/90000\r\n"
      "a=fmtp:97 packetization-mode=1;sprop-parameter-sets=Z0IAH5WoFAFuQA==,aM48gA==\r\n"
      "a=control:trackID=1\r\n";
  auto v = ParseSdp(sdp, "rtsp://h/rec/");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->encoding, "H264");
  EXPECT_EQ(v->payloadType, 97);
  EXPECT_EQ(v->control, "rtsp://h/rec/trackID=1");
  EXPECT_EQ(v->sessionControl, "rtsp://h/rec/");
  // The sets are base64 in the format parameters: "Z0IA" decodes to 0x67, 0x42, 0x00, so the first
  // byte shows that the SPS came out first.
  auto sets = SdpParameterSets(VideoCodec::kH264, v->fmtp);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0][0], 0x67);
  EXPECT_EQ(sets[1][0], 0x68);
  const auto h265 =
      SdpParameterSets(VideoCodec::kH265,
                       "sprop-vps=QAEMAf//;sprop-sps=QgEBAWAAAAMAAAMAAAMAAAMAlqAFAgHx;"
                       "sprop-pps=RAHBcrRiQA==");
  ASSERT_EQ(h265.size(), 3u);
  EXPECT_EQ(h265[0][0], 0x40);
  EXPECT_EQ(h265[1][0], 0x42);
  EXPECT_EQ(h265[2][0], 0x44);
  // A control that is already a full address replaces the base instead of being appended to it.
  auto absolute = ParseSdp("m=video 0 RTP/AVP 96\r\na=control:rtsp://o/v\r\n", "rtsp://h/x");
  ASSERT_TRUE(absolute);
  EXPECT_EQ(absolute->control, "rtsp://o/v");
  EXPECT_FALSE(ParseSdp("v=0\r\nm=audio 0 RTP/AVP 0\r\n", "rtsp://h/"));
}

// 12 s at 10 frames a second, a keyframe every 1.5 s, recorded from t0.
class ReplayTest : public ::testing::Test {
 protected:
  // The clip is encoded once for the suite, as the tests only read it; each test gets its own
  // server in SetUp, so faults and counters do not carry over.
  static void SetUpTestSuite() { clip_ = new VideoClip(testing::EncodeClip(120, 10, 15)); }
  static void TearDownTestSuite() { delete clip_; }

  void SetUp() override {
    server_ = std::make_unique<TestRtspServer>(*clip_, t0_);
    server_->RequireDigest("admin", "secret");
  }

  // Starts a replay of [from, to] whose output gathers in data_. The sink runs on the replay's
  // thread, hence the lock, and it uses the fixture through this, so nothing may be delivered once
  // the fixture is gone.
  std::shared_ptr<Replay> Start(std::int64_t from, std::int64_t to, int idleMs = 5000,
                                const std::string& password = "secret") {
    ReplayRequest r;
    // The recorder names an address we cannot reach; the device's host is used.
    r.uri = "rtsp://192.0.2.7:" + std::to_string(server_->port()) + "/replay/RecYard";
    // Only the host is taken from here; the port stays the one in the replay address, where the
    // test server listens.
    r.deviceUrl = "http://127.0.0.1:80/onvif/device_service";
    r.user = "admin";
    r.password = password;
    r.from = from;
    r.to = to;
    ReplayTiming timing;
    timing.idleTimeoutMs = idleMs;
    return Replay::Start(r, timing, [this](const std::uint8_t* d, std::size_t n) {
      platform::LockGuard lock(mutex_);
      data_.insert(data_.end(), d, d + n);
    });
  }

  // True for success and failure alike, so callers must check the percentage or the result next.
  // The 20 s leave room for the default idle time-out of 5 s.
  static bool Ends(const std::shared_ptr<Replay>& replay) {
    return platform::testing::WaitFor(
        [&] { return replay->Percent() == 100 || replay->Percent() < 0; }, 20000);
  }

  // Decodes what has arrived so far by way of a temporary file, since the decoder takes a path. It
  // locks mutex_ itself, so a caller must not hold it. The path is an array because mkstemp writes
  // the final name into it.
  testing::FileFrames Decoded() {
    char path[] = "/tmp/onvif-replay-XXXXXX";
    const int fd = mkstemp(path);
    {
      platform::LockGuard lock(mutex_);
      EXPECT_EQ(write(fd, data_.data(), data_.size()), static_cast<ssize_t>(data_.size()));
    }
    close(fd);
    auto frames = testing::DecodeFile(path);
    unlink(path);
    return frames;
  }

  std::size_t Size() {
    platform::LockGuard lock(mutex_);
    return data_.size();
  }

  static inline VideoClip* clip_ = nullptr;
  const std::int64_t t0_ = *platform::ParseUtcDateTime("2024-10-27T00:30:00Z");
  std::unique_ptr<TestRtspServer> server_;
  platform::Mutex mutex_;
  std::vector<std::uint8_t> data_ GUARDED_BY(mutex_);
};

TEST_F(ReplayTest, ARangeComesOutAsFragmentedMp4OfTheSourceFrames) {
  auto replay = Start(t0_ + 2, t0_ + 5);
  ASSERT_TRUE(Ends(replay));
  EXPECT_EQ(replay->Percent(), 100);
  ASSERT_TRUE(replay->Result());
  EXPECT_TRUE(replay->Result()->Ok()) << replay->Result()->Describe();
  replay->Stop();
  // The two ends are t0_ + 2 and t0_ + 5 in UTC, as the recorder must see them.
  EXPECT_EQ(server_->LastPlayHeader("range"), "clock=20241027T003002Z-20241027T003005Z");
  EXPECT_EQ(server_->LastPlayHeader("rate-control"), "no");
  EXPECT_EQ(server_->LastPlayHeader("require"), "onvif-replay");
  // Stopping a replay that has already ended must not send a second TEARDOWN.
  EXPECT_EQ(server_->teardowns(), 1);

  // Guards the iterators below: an MP4 box starts with a 4-byte size and then its type, so bytes 4
  // to 7 are read.
  ASSERT_GT(Size(), 8u);
  {
    // Locked in a block of its own, because Decoded takes the same mutex.
    platform::LockGuard lock(mutex_);
    EXPECT_EQ(std::string(data_.begin() + 4, data_.begin() + 8), "ftyp");
    EXPECT_NE(std::string(data_.begin(), data_.end()).find("moof"), std::string::npos);
  }
  auto frames = Decoded();
  ASSERT_TRUE(frames.opened);
  EXPECT_TRUE(frames.firstIsKeyframe);
  EXPECT_EQ(frames.decodeErrors, 0);
  // From the keyframe at 1.5 s (frame 15) to the frame at 5 s (frame 50).
  EXPECT_EQ(server_->LastSent(), (std::pair<std::size_t, std::size_t>{15, 51}));
  EXPECT_EQ(frames.sums, testing::DecodedSums(*clip_, 15, 50));
  // The frames run from 1.5 s to 5 s, about 3.5 s for a range of 3 s, because the output has to
  // begin at the keyframe before the range.
  EXPECT_NEAR(frames.durationSeconds, 3.0, 1.5 + 0.1);  // within one keyframe interval
}

TEST_F(ReplayTest, H265ComesOutTheSameWay) {
  const VideoClip clip = testing::EncodeClip(60, 10, 15, 160, 120, VideoCodec::kH265);
  // Replaces the server from SetUp, so the digest has to be required again.
  server_ = std::make_unique<TestRtspServer>(clip, t0_);
  server_->RequireDigest("admin", "secret");
  auto replay = Start(t0_ + 2, t0_ + 4);
  ASSERT_TRUE(Ends(replay));
  EXPECT_EQ(replay->Percent(), 100);
  auto frames = Decoded();
  ASSERT_TRUE(frames.opened);
  EXPECT_TRUE(frames.firstIsKeyframe);
  EXPECT_EQ(frames.decodeErrors, 0);
  // The range starts at frame 20, but the keyframe before it is frame 15; 4 s is frame 40.
  EXPECT_EQ(frames.sums, testing::DecodedSums(clip, 15, 40));
}

TEST_F(ReplayTest, TheEndPastTheRangeEndsTheReplayWithoutBye) {
  server_->SetFaults({std::nullopt, std::nullopt, false});
  auto replay = Start(t0_ + 6, t0_ + 8);
  ASSERT_TRUE(Ends(replay));
  EXPECT_EQ(replay->Percent(), 100);
  // 6 s is frame 60, itself a keyframe (4 * 15), so here nothing from before the range is written.
  EXPECT_EQ(Decoded().sums, testing::DecodedSums(*clip_, 60, 80));
}

// A recorder that takes RTP over UDP only: the same frames come out, also
// when neither a frame past the range nor a BYE ends the replay but the
// silence after it; silence before the range is covered is a stall.
TEST_F(ReplayTest, OverUdpAReplayEndsAtTheRangeOrInSilence) {
  using enum ReplayOutcome;
  const std::optional<std::size_t> none;
  struct Case {
    const char* what;
    // The rows fill the faults by position, so the order of the fields in RtspFaults matters here.
    RtspFaults faults;
    ReplayOutcome outcome;
  } cases[] = {
      {"the frame past the end", {none, none, true, 60, 0, none, true}, kCovered},
      {"silence after the range", {none, none, false, 60, 0, none, true, false}, kCovered},
      {"silence before the range", {none, 10, false, 60, 0, none, true}, kStalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      platform::LockGuard lock(mutex_);
      // The cases share one fixture; without this the next decode would start with the previous
      // case's file.
      data_.clear();
    }
    server_->SetFaults(c.faults);
    // 300 ms of idle time-out, since two of the cases end only when it runs out.
    auto replay = Start(t0_ + 2, t0_ + 5, 300);
    ASSERT_TRUE(Ends(replay));
    ASSERT_TRUE(replay->Result());
    EXPECT_EQ(replay->Result()->outcome, c.outcome) << replay->Result()->Describe();
    EXPECT_EQ(replay->Result()->lostPackets, 0u);
    replay->Stop();
    if (c.outcome == kCovered) {
      EXPECT_EQ(Decoded().sums, testing::DecodedSums(*clip_, 15, 50));
    }
  }
  // The server's count runs on over the cases: one TEARDOWN for each replay, the stalled one
  // included.
  EXPECT_EQ(server_->teardowns(), 3);
}

// Each way a replay fails ends it at -1 with its own outcome.
TEST_F(ReplayTest, EachFailureIsToldApart) {
  using enum ReplayOutcome;
  const std::optional<std::size_t> none;
  struct Case {
    const char* what;
    RtspFaults faults;
    std::int64_t from, to;
    ReplayOutcome outcome;
    // Compared as a whole with Describe, so a change to its wording has to be made here too.
    const char* described;
    // Rows that leave these out get the defaults. The wrong-password row has to repeat 5000 to
    // reach the password after it.
    int idleMs = 5000;
    std::string password = "secret";
  } cases[] = {
      {"drop", {10, none, true}, t0_ + 2, t0_ + 8, kDropped, "the connection dropped"},
      {"stall",
       {none, 10, true},
       t0_ + 2,
       t0_ + 8,
       kStalled,
       "no media within the idle time-out",
       300},
      // The recording ends at 12 s: BYE comes before the range is covered.
      {"cut short", {}, t0_ + 9, t0_ + 30, kCutShort, "the stream ended before the range did"},
      {"out of range", {}, t0_ + 100, t0_ + 110, kRefused, "PLAY refused: 457"},
      {"wrong password", {}, t0_ + 2, t0_ + 8, kRefused, "DESCRIBE refused: 401", 5000, "guess"},
      {"empty range", {}, t0_ + 5, t0_ + 5, kBadRequest, "no replay address or an empty range"},
      // The frames up to 3 s, from the keyframe at 1.5 s, stand for a range
      // to 8 s.
      {"clock leap",
       {none, none, true, 60, 0, 30},
       t0_ + 2,
       t0_ + 8,
       kMistimed,
       "the piece lasts 1.5 s for 6.5 s"},
  };
  for (const Case& c : cases) {
    server_->SetFaults(c.faults);
    auto replay = Start(c.from, c.to, c.idleMs, c.password);
    ASSERT_TRUE(Ends(replay)) << c.what;
    // The percentage is the same for each failure; only the outcome and its text tell them apart.
    EXPECT_EQ(replay->Percent(), -1) << c.what;
    const auto result = replay->Result();
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->outcome, c.outcome) << c.what << ": " << result->Describe();
    EXPECT_EQ(result->Describe(), c.described) << c.what;
    replay->Stop();
  }
}

// How a replay from a recorder on this port that fails at once ends.
std::optional<ReplayResult> FailedReplayAt(std::uint16_t port) {
  ReplayRequest r;
  r.uri = "rtsp://127.0.0.1:" + std::to_string(port) + "/replay";
  r.deviceUrl = "http://127.0.0.1/onvif/device_service";
  // The range only has to be non-empty: with equal ends the replay would end as kBadRequest
  // instead.
  r.from = 1000;
  r.to = 2000;
  auto replay = Replay::Start(r, ReplayTiming{}, [](const std::uint8_t*, std::size_t) {});
  EXPECT_TRUE(platform::testing::WaitFor([&] { return replay->Percent() < 0; }, 10000));
  replay->Stop();
  // Read after Stop, which must leave the first cause in place and not turn it into kStopped.
  return replay->Result();
}

TEST(Replay, NoRecorderListeningIsUnreachable) {
  // The port of a listener just closed: nothing listens there.
  const std::uint16_t port = testing::LoopbackListener().port();
  const auto result = FailedReplayAt(port);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, ReplayOutcome::kUnreachable);
  EXPECT_EQ(result->Describe(), "cannot connect to 127.0.0.1:" + std::to_string(port));
}

// A recorder whose answer to DESCRIBE announces a body no real one comes
// near, or whose head never ends.
TEST(Replay, AnAnswerLargerThanAnyRealOneEndsTheReplay) {
  struct Case {
    std::string answer;
    const char* described;
  } cases[] = {
      {"RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 2000000000\r\n\r\n",
       "DESCRIBE: the answer is larger than 1048576 bytes"},
      {"RTSP/1.0 200 OK\r\nCSeq: 1\r\nX-Padding: " + std::string(100000, 'x'),
       "DESCRIBE: the answer is larger than 65536 bytes"},
  };
  for (const Case& c : cases) {
    testing::LoopbackListener recorder;
    recorder.Start([&](int fd) {
      char request[2048];
      if (recv(fd, request, sizeof request, 0) <= 0) return;
      // The replay may hang up before all 100000 bytes are out; without MSG_NOSIGNAL the write
      // would then raise SIGPIPE and kill the test program.
      if (send(fd, c.answer.data(), c.answer.size(), MSG_NOSIGNAL) <= 0) return;
      // Stays on the connection until the other side closes it or the listener is stopped, so that
      // it is the answer's size that ends the replay.
      while (!recorder.stopping() && recv(fd, request, sizeof request, 0) > 0) {
      }
    });
    const auto result = FailedReplayAt(recorder.port());
    recorder.Stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, ReplayOutcome::kOversized);
    EXPECT_EQ(result->Describe(), c.described);
  }
}

TEST_F(ReplayTest, ASlowReplayKeepsItsSessionAlive) {
  RtspFaults slow;
  // In seconds. The frames take almost as long as the session lives, so the keep-alive must go out
  // well before the time-out, not when it is due.
  slow.sessionTimeout = 2;
  slow.frameDelayMs = 60;  // 31 frames take about 1.9 s
  server_->SetFaults(slow);
  auto replay = Start(t0_ + 2, t0_ + 4);
  ASSERT_TRUE(Ends(replay));
  EXPECT_EQ(replay->Percent(), 100);
  replay->Stop();
  // At least one, as the exact number depends on timing.
  EXPECT_GE(server_->keepAlives(), 1);
}

TEST(Replay, StopDoesNotWaitForARecorderThatNeverAnswers) {
  // A listener never started: connections wait in its backlog, unanswered.
  testing::LoopbackListener silent;
  ReplayRequest r;
  r.uri = "rtsp://127.0.0.1:" + std::to_string(silent.port()) + "/replay";
  r.deviceUrl = "http://127.0.0.1/onvif/device_service";
  r.from = 1000;
  r.to = 2000;
  ReplayTiming timing;
  // Far longer than the 5 s allowed below, so Stop can pass only by breaking off the wait for the
  // answer, not by outlasting it.
  timing.requestTimeoutMs = 30000;
  auto replay = Replay::Start(r, timing, [](const std::uint8_t*, std::size_t) {});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // DESCRIBE is out
  const auto before = std::chrono::steady_clock::now();
  replay->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(replay->Percent(), -1);
  ASSERT_TRUE(replay->Result());
  // The request also went unanswered, but because Stop was the cause the outcome must be kStopped
  // and not kNoAnswer.
  EXPECT_EQ(replay->Result()->outcome, ReplayOutcome::kStopped);
}

TEST_F(ReplayTest, NoDataAfterStop) {
  server_->SetFaults({std::nullopt, 20, true});  // holds the replay open
  auto replay = Start(t0_ + 2, t0_ + 8);
  // Waiting for progress above 0 makes sure that the replay is under way, so Stop is tried on a
  // running stream and not on one still being set up.
  ASSERT_TRUE(platform::testing::WaitFor([&] { return replay->Percent() > 0; }));
  EXPECT_FALSE(replay->Result()) << "none while it runs";
  replay->Stop();
  // Measured only after Stop has returned: a block in flight may still be delivered until then,
  // but the size must not change afterwards.
  const std::size_t size = Size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Size(), size);
}

}  // namespace
}  // namespace onvif
