/*
 * Checks the codec on inputs whose offset and length can be worked out by hand, then on random
 * records, and last the buffer class built on it. Two helpers wrap the pointer calls in vectors,
 * so expected texts can be written as byte lists with their terminator. The blob tests pass text
 * from one object to another, as a database column would, and look at pointers, lengths and the
 * exception.
 */
#include "persistence/blob_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "persistence/sqlite_db.h"

namespace persistence {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(const Bytes& raw) {
  // The filler is not zero, so the check below sees a terminator that was really written.
  Bytes out(EncodedBlobCapacity(static_cast<int>(raw.size())), 0xEE);
  const int length = encodeBlob(raw.data(), static_cast<int>(raw.size()), out.data());
  EXPECT_EQ(out[length], 0);
  out.resize(length + 1);  // with the terminator
  return out;
}

// False when the text is malformed.
bool Decode(const Bytes& text, Bytes* raw) {
  // The record is shorter than its text, so the text's size is room enough.
  raw->assign(text.size(), 0);
  const int n = decodeBlob(text.data(), raw->data());
  if (n < 0) return false;
  raw->resize(n);
  return true;
}

TEST(BlobCodecTest, WorkedExample) {
  // Offset 1 is taken at once, since 0x01, 0x02 and 0x28 do not occur. Then 0x00 - 1 wraps to
  // 0xFF, 0x27 becomes 0x26 and 0x41 becomes 0x40.
  EXPECT_EQ(Encode({0x00, 0x27, 0x41}), (Bytes{0x01, 0xFF, 0x26, 0x40, 0x00}));
  Bytes raw;
  ASSERT_TRUE(Decode({0x01, 0xFF, 0x26, 0x40, 0x00}, &raw));
  EXPECT_EQ(raw, (Bytes{0x00, 0x27, 0x41}));
}

TEST(BlobCodecTest, EmptyRecordIsX) {
  std::uint8_t out[2];
  EXPECT_EQ(encodeBlob(nullptr, 0, out), 1);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(encodeBlob(nullptr, -5, out), 1);
  Bytes raw;
  ASSERT_TRUE(Decode({'x', 0}, &raw));
  EXPECT_TRUE(raw.empty());
}

TEST(BlobCodecTest, OnlyQuotesNeedNoEscape) {
  const Bytes quotes(500, 0x27);
  const Bytes text = Encode(quotes);
  // 500 bytes, the offset and the terminator: with offset 1 each quote becomes 0x26 and none is
  // escaped.
  ASSERT_EQ(text.size(), quotes.size() + 2);
  EXPECT_EQ(text[0], 0x01);
  EXPECT_TRUE(std::all_of(text.begin() + 1, text.end() - 1, [](auto b) { return b == 0x26; }));
}

TEST(BlobCodecTest, AllValuesInEqualNumbersTakeTheLowestOffset) {
  Bytes raw;
  for (int copy = 0; copy < 3; ++copy)
    for (int v = 0; v < 256; ++v) raw.push_back(static_cast<std::uint8_t>(v));
  const Bytes text = Encode(raw);
  // All candidates tie at nine escapes, and a later one replaces the first only if it is strictly
  // better.
  EXPECT_EQ(text[0], 0x01);
  // Every candidate turns three values into escapes: 3 copies each.
  EXPECT_EQ(text.size(), raw.size() + 1 + 9 + 1);
  Bytes back;
  ASSERT_TRUE(Decode(text, &back));
  EXPECT_EQ(back, raw);
}

TEST(BlobCodecTest, OffsetSkipsTheQuote) {
  // Values 1..0x26 rule out candidates 1..0x26; 0x27 would be free of
  // escapes too but is never an offset, so 0x28 is the first clean one.
  Bytes raw;
  for (int v = 1; v <= 0x26; ++v) raw.push_back(static_cast<std::uint8_t>(v));
  const Bytes text = Encode(raw);
  EXPECT_EQ(text[0], 0x28);
  // 38 bytes with the offset and the terminator, and no escapes.
  EXPECT_EQ(text.size(), raw.size() + 2);
}

TEST(BlobCodecTest, MalformedEscapesFail) {
  const Bytes cases[] = {
      {0x05, 'a', 0x01, 0x00},  // lone escape at the end
      {0x05, 0x01, 0x04, 0x00},
      {0x05, 0x01, 0x27, 0x00},
      {0x00},  // no offset byte
  };
  for (const Bytes& text : cases) {
    Bytes raw;
    EXPECT_FALSE(Decode(text, &raw)) << text.size();
  }
  // Null input is refused before anything is read or written, so the null output does no harm.
  EXPECT_EQ(decodeBlob(nullptr, nullptr), -1);
}

TEST(BlobCodecTest, RandomRecordsRoundTripInPlaceAndApart) {
  // A fixed seed gives the same records on each run, so a failure can be repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 400; ++round) {
    const int n = std::uniform_int_distribution<int>(1, 12000)(random);
    Bytes raw(n);
    // Skewed values make escapes likely.
    const int spread = std::uniform_int_distribution<int>(1, 256)(random);
    // The values fill a window of spread bytes whose start moves by 37 per round, from 0 to 222,
    // and wraps past 255.
    for (auto& b : raw) b = static_cast<std::uint8_t>(random() % spread + (round % 7) * 37UL);

    const Bytes text = Encode(raw);
    ASSERT_LE(static_cast<int>(text.size()), EncodedBlobCapacity(n));
    // The first zero has to be the terminator, or the text would be cut short.
    EXPECT_EQ(std::find(text.begin(), text.end() - 1, 0x00), text.end() - 1);
    EXPECT_EQ(std::find(text.begin(), text.end(), 0x27), text.end());

    Bytes apart;
    ASSERT_TRUE(Decode(text, &apart));
    EXPECT_EQ(apart, raw);

    Bytes inPlace = text;
    const int decoded = decodeBlob(inPlace.data(), inPlace.data());
    ASSERT_EQ(decoded, n);
    // The vector keeps the text's length, so only the first n bytes are the record.
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), inPlace.begin()));
  }
}

TEST(SqliteBlobTest, RawToEncodedToRaw) {
  // Offsets 1 and 2 would need escapes because of 0x01 and 0x02, so 3 is chosen and the text is 03
  // FD FE 24 FF FC FD.
  const Bytes record = {0x00, 0x01, 0x27, 0x02, 0xFF, 0x00};
  SqliteBlob blob;
  EXPECT_EQ(blob.decoded(), nullptr);
  blob.setRaw(record.data(), static_cast<int>(record.size()));
  const char* text = blob.encoded();
  EXPECT_EQ(static_cast<int>(std::strlen(text)), blob.encodedLength());
  EXPECT_EQ(std::strchr(text, '\''), nullptr);

  SqliteBlob reader;
  // Takes a copy of the text, so the two blobs share no buffer.
  reader.setEncoded(text);
  const std::uint8_t* raw = reader.decoded();
  ASSERT_EQ(reader.rawLength(), 6);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), raw));
  EXPECT_EQ(reader.decoded(), raw);  // already raw: no second decode

  reader.clear();
  EXPECT_EQ(reader.decoded(), nullptr);
  EXPECT_EQ(reader.rawLength(), 0);
}

TEST(SqliteBlobTest, EmptyRecordEncodesAsX) {
  SqliteBlob blob;
  blob.setRaw(nullptr, 0);
  EXPECT_STREQ(blob.encoded(), "x");
  blob.setEncoded("x");
  // A stored empty record gives a pointer and length 0, which sets it apart from a blob where
  // nothing was set.
  EXPECT_NE(blob.decoded(), nullptr);
  EXPECT_EQ(blob.rawLength(), 0);
}

TEST(SqliteBlobTest, MalformedTextThrows) {
  SqliteBlob blob;
  // The literal is split because a hex escape takes in every hex digit after it, and a and b are
  // such digits. The text ends in a lone escape.
  blob.setEncoded(
      "\x05"
      "ab\x01");
  try {
    blob.decoded();
    FAIL() << "no exception";
  } catch (const SqliteException& e) {
    EXPECT_EQ(e.errorCode(), kDbLayerError);
    EXPECT_STREQ(e.errorMessage(), "DBLAYER_ERROR[1000]: Cannot decode binary");
  }
}

}  // namespace
}  // namespace persistence
