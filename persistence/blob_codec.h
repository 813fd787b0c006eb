// The text form of a binary record: no 0x00 before the terminator and no
// single quote anywhere, so a %Q literal carries it unchanged.
//
// Layout: byte 0 is an offset e (1..255, never 0x27); each input byte b
// becomes c = b - e, with c = 0x00, 0x01, 0x27 written as the pairs
// 0x01 0x01, 0x01 0x02, 0x01 0x03; then the terminator. An empty record is
// "x".
#pragma once

#include <cstdint>

namespace persistence {

// Room encodeBlob needs for n input bytes, terminator included.
constexpr int EncodedBlobCapacity(int n) {
  return n <= 0 ? 2 : 3 + (257 * n) / 254;
}

// Writes the text and its terminator into out; returns the text length
// without the terminator.
int encodeBlob(const std::uint8_t* in, int n, std::uint8_t* out);

// Writes the decoded bytes into out and returns their count, or -1 when the
// text is malformed. out may be in itself: output never runs ahead of input.
int decodeBlob(const std::uint8_t* in, std::uint8_t* out);

// A buffer holding either a raw record or its encoded text.
class SqliteBlob {
 public:
  SqliteBlob() = default;
  SqliteBlob(const SqliteBlob&) = delete;
  SqliteBlob& operator=(const SqliteBlob&) = delete;
  ~SqliteBlob();

  // Both throw SqliteException 1000 "Cannot allocate memory".
  void setRaw(const void* record, int length);
  void setEncoded(const char* text);

  const char* encoded();
  // Throws SqliteException 1000 "Cannot decode binary"; null when nothing was set.
  const std::uint8_t* decoded();
  int rawLength() const { return rawLength_; }
  int encodedLength() const { return encodedLength_; }
  void clear();

 private:
  std::uint8_t* buffer_ = nullptr;
  int rawLength_ = 0;
  int bufferLength_ = 0;
  int encodedLength_ = 0;
  bool isEncoded_ = false;
};

}  // namespace persistence
