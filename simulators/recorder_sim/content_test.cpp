/*
 * Checks how time maps to bytes and what those bytes are. The cases go from the bare range
 * arithmetic to generated content and then to a media file on disk; the last two go through
 * ExpectedPlaybackBytes, which exercises size, range and reader together. Time puts every clock
 * time on one day, so a duration is just the difference of the two times.
 */
#include "simulators/recorder_sim/content.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/testing/test_folder.h"

namespace recorder_sim {
namespace {

platform::SYSTEMTIME Time(int h, int mi, int s) {
  platform::SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 18;
  t.wHour = static_cast<platform::WORD>(h);
  t.wMinute = static_cast<platform::WORD>(mi);
  t.wSecond = static_cast<platform::WORD>(s);
  return t;
}

TEST(ByteRange, ProportionalToTimeWithClampsAndDegenerateCases) {
  struct Case {
    std::uint64_t size;
    std::int64_t duration, s, e;
    std::uint64_t begin, end;
  };
  const Case cases[] = {
      {1000, 100, 0, 100, 0, 1000},                               // whole file
      {1000, 100, 10, 20, 100, 200},                              // a slice
      {1000, 3, 1, 2, 333, 666},                                  // floors
      {1000, 100, -5, 500, 0, 1000},                              // clamped to the file
      {1000, 100, 60, 40, 0, 0},                                  // end before start: nothing
      {1000, 100, 50, 50, 500, 500},                              // empty
      {1000, 0, 0, 0, 0, 1000},                                   // no duration: all
      {1ULL << 40, 86400, 43200, 86400, 1ULL << 39, 1ULL << 40},  // no overflow
  };
  for (const auto& c : cases) {
    const auto r = ByteRangeForOffsets(c.size, c.duration, c.s, c.e);
    // The inputs are printed because the line number alone would not tell which row failed.
    EXPECT_EQ(r.begin, c.begin) << c.size << " " << c.duration << " " << c.s << " " << c.e;
    EXPECT_EQ(r.end, c.end) << c.size << " " << c.duration << " " << c.s << " " << c.e;
  }
}

TEST(GeneratedContent, StartsWithTheMarkAndDependsOnSeedAndPositionOnly) {
  // 3600 bytes over one hour make one byte a second, so offsets in seconds are also byte offsets
  // below. The two files differ in channel only, which is enough to change the seed.
  RecordFile a = MakeGeneratedFile(0, 2, Time(8, 0, 0), Time(9, 0, 0), "IMKH", 3600);
  RecordFile b = MakeGeneratedFile(1, 2, Time(8, 0, 0), Time(9, 0, 0), "IMKH", 3600);
  const auto whole = ExpectedPlaybackBytes(a, 0, 3600);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->size(), 3600u);
  EXPECT_EQ(std::string(whole->begin(), whole->begin() + 4), "IMKH");
  EXPECT_NE(*whole, *ExpectedPlaybackBytes(b, 0, 3600));

  // Any piece equals the same bytes of the whole, at odd offsets too.
  std::vector<std::uint8_t> piece(37);
  // Bytes 3..39 cover the last byte of the mark, the part word 4..7 and four whole words, so each
  // path of GenerateBytes runs.
  GenerateBytes(a.content, 3, piece.data(), piece.size());
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), whole->begin() + 3));
  const auto slice = ExpectedPlaybackBytes(a, 600, 1200);
  ASSERT_TRUE(slice);
  EXPECT_TRUE(std::equal(slice->begin(), slice->end(), whole->begin() + 600));
  EXPECT_EQ(slice->size(), 600u);
}

TEST(MediaContent, StreamsTheFileBytes) {
  const platform::testing::TestFolder folder;
  const std::filesystem::path path = folder.Sub("media.bin");
  {
    // The enclosing block closes the stream, so the bytes are flushed before they are read back.
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 1000; ++i) out.put(static_cast<char>(i * 7));
  }
  RecordFile f;
  f.start = Time(10, 0, 0);
  f.end = Time(10, 0, 10);
  f.content.mediaPath = path.string();
  // 1000 bytes over 10 seconds are 100 a second, so seconds 5..10 are bytes 500..1000.
  const auto bytes = ExpectedPlaybackBytes(f, 5, 10);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 500u);
  // 500 * 7 = 3500 wraps to 172 in a byte, just as it did when written.
  EXPECT_EQ((*bytes)[0], static_cast<std::uint8_t>(500 * 7));
  std::filesystem::remove(path);
  // The file is looked up again at each call, so once removed it gives nullopt and not an empty
  // result.
  EXPECT_FALSE(ExpectedPlaybackBytes(f, 5, 10));
}

}  // namespace
}  // namespace recorder_sim
