// The timing of the MP4 pieces: by the recording's clock where the recorder
// gives it, by a rebased RTP clock where it does not, a frame sent again
// left out.
#include "devices/onvif/fragmented_mp4.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "devices/onvif/rtp_packet.h"
#include "devices/onvif/testing/video_source.h"

namespace onvif {
namespace {

using testing::VideoClip;

constexpr std::uint32_t kLeap = 832547328;  // ticks, hours of RTP time
constexpr std::uint64_t kNtpSecond = std::uint64_t{1} << 32;

// How one frame of a clip at 10 frames a second goes out.
struct Stamp {
  std::uint32_t rtp;
  std::optional<std::uint64_t> ntp;
  bool discontinuity = false;
};

testing::FileFrames WriteAndDecode(const VideoClip& clip, const std::vector<std::size_t>& order,
                                   const std::vector<Stamp>& stamps, double* seconds) {
  std::vector<std::uint8_t> out;
  FragmentedMp4Writer writer(clip.codec, [&](const std::uint8_t* data, std::size_t size) {
    out.insert(out.end(), data, data + size);
  });
  VideoDepacketizer parameters(clip.codec, [](AccessUnit&&) {});
  for (std::size_t k = 0; k < order.size(); ++k) {
    AccessUnit unit;
    const auto& frame = clip.frames[order[k]];
    unit.annexB = frame.annexB;
    unit.keyframe = frame.keyframe;
    unit.timestamp = stamps[k].rtp;
    unit.ntp = stamps[k].ntp;
    unit.discontinuity = stamps[k].discontinuity;
    for (const auto& nal : testing::SplitAnnexB(frame.annexB)) parameters.AddParameterSet(nal);
    EXPECT_TRUE(writer.Write(unit, parameters.ParameterSets()));
  }
  EXPECT_TRUE(writer.Finish());
  *seconds = writer.Seconds();
  char path[] = "/tmp/onvif-mp4-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
  close(fd);
  auto frames = testing::DecodeFile(path);
  unlink(path);
  return frames;
}

TEST(FragmentedMp4, FramesAreTimedByTheRecordingsClock) {
  const VideoClip clip = testing::EncodeClip(30, 10, 10);
  const std::uint64_t t0 = UnixToNtp(1700000000);
  struct Case {
    const char* what;
    bool ntp;
    bool repeat;         // frame 10 goes out twice
    std::uint32_t leap;  // RTP ticks added from the second frame 10 (or frame 11) on
    bool discontinuity;  // on the frame where the leap starts
  } cases[] = {
      {"a leap of RTP time, NTP running on", true, false, kLeap, false},
      {"a frame sent again, then a leap", true, true, kLeap, false},
      {"a leap of RTP time without NTP", false, false, kLeap, false},
      {"RTP restarting at a discontinuity", false, false, 0u - 90000u * 3600, true},
      {"a frame sent again without NTP", false, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::size_t> order;
    std::vector<Stamp> stamps;
    for (std::size_t i = 0; i < 30; ++i) {
      const int copies = c.repeat && i == 10 ? 2 : 1;
      for (int copy = 0; copy < copies; ++copy) {
        const bool leaped = c.repeat ? (i == 10 ? copy == 1 : i > 10) : i >= 11;
        Stamp s;
        s.rtp = static_cast<std::uint32_t>(5000 + i * 9000) + (leaped ? c.leap : 0u);
        if (c.ntp) s.ntp = t0 + i * kNtpSecond / 10;
        s.discontinuity = c.discontinuity && i == 11;
        order.push_back(i);
        stamps.push_back(s);
      }
    }
    double seconds = 0;
    const auto frames = WriteAndDecode(clip, order, stamps, &seconds);
    ASSERT_TRUE(frames.opened);
    EXPECT_EQ(frames.decodeErrors, 0);
    EXPECT_EQ(frames.sums, testing::DecodedSums(clip, 0, 29));
    EXPECT_NEAR(frames.durationSeconds, 3.0, 1e-3);
    EXPECT_NEAR(seconds, 3.0, 1e-3);
  }
}

}  // namespace
}  // namespace onvif
