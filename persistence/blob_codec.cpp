/*
 * Turns binary records into text that fits a quoted SQL literal and back, and holds one record in
 * a buffer that changes between the two forms on demand. The encoder counts the input bytes to
 * pick the offset that costs the fewest escapes; the decoder reads that offset first and adds it
 * back. A SqliteBlob is filled raw or encoded, and asking for the other form converts the same
 * buffer, so a pointer handed out earlier then shows the new form, and filling or clearing the
 * blob frees it.
 */
#include "persistence/blob_codec.h"

#include <cstdlib>
#include <cstring>

#include "persistence/sqlite_db.h"

namespace persistence {

namespace {

constexpr std::uint8_t kEscape = 0x01;
constexpr std::uint8_t kQuote = 0x27;

}  // namespace

int encodeBlob(const std::uint8_t* in, int n, std::uint8_t* out) {
  if (n <= 0) {
    out[0] = 'x';
    out[1] = 0;
    return 1;
  }
  int counts[256] = {};
  for (int i = 0; i < n; ++i) ++counts[in[i]];

  // The offset that turns the fewest input bytes into 0x00, 0x01 or 0x27.
  int e = 1;
  // The sums over all 256 offsets add up to 3n, so the best of the 254 tried is at most 3n/254.
  // That bound on the escapes is what EncodedBlobCapacity relies on.
  int best = n;
  for (int i = 1; i < 256; ++i) {
    // The offset is itself the first byte of the text, so it may be neither a quote nor zero.
    if (i == kQuote) continue;
    // Offset i turns the bytes i, i + 1 and i + 0x27 into the three escaped values. The mask wraps
    // the sum: for i = 0xFF the second one is 0x00.
    const int sum = counts[i] + counts[(i + 1) & 0xFF] + counts[(i + kQuote) & 0xFF];
    if (sum < best) {
      best = sum;
      e = i;
      if (sum == 0) break;
    }
  }

  std::uint8_t* p = out;
  *p++ = static_cast<std::uint8_t>(e);
  for (int i = 0; i < n; ++i) {
    // Wraps below zero: 0x00 with offset 1 becomes 0xFF, and the decoder's addition wraps it back.
    const std::uint8_t c = static_cast<std::uint8_t>(in[i] - e);
    if (c == 0x00 || c == kEscape || c == kQuote) {
      *p++ = kEscape;
      *p++ = c == 0x00 ? 0x01 : c == kEscape ? 0x02 : 0x03;
    } else {
      *p++ = c;
    }
  }
  *p = 0;
  return static_cast<int>(p - out);
}

int decodeBlob(const std::uint8_t* in, std::uint8_t* out) {
  // An empty text has no offset byte; nothing valid encodes to it.
  if (!in || in[0] == 0) return -1;
  const std::uint8_t e = *in++;
  int n = 0;
  for (std::uint8_t c; (c = *in++) != 0;) {
    if (c == kEscape) {
      switch (*in++) {
        case 0x01:
          c = 0x00;
          break;
        case 0x02:
          c = kEscape;
          break;
        case 0x03:
          c = kQuote;
          break;
        default:
          return -1;  // also a lone escape before the terminator
      }
    }
    out[n++] = static_cast<std::uint8_t>(c + e);
  }
  return n;
}

// ---- SqliteBlob -----------------------------------------------------------

SqliteBlob::~SqliteBlob() {
  clear();
}

void SqliteBlob::clear() {
  std::free(buffer_);
  buffer_ = nullptr;
  rawLength_ = 0;
  bufferLength_ = 0;
  encodedLength_ = 0;
  isEncoded_ = false;
}

// The buffer is made large enough for the encoded form, because encoded() writes its text back
// into it. The old buffer is freed first, so record must not point into this blob.
void SqliteBlob::setRaw(const void* record, int length) {
  clear();
  if (length < 0) length = 0;
  const int size = EncodedBlobCapacity(length);
  buffer_ = static_cast<std::uint8_t*>(std::malloc(size));
  if (!buffer_) throw SqliteException(kDbLayerError, "Cannot allocate memory");
  bufferLength_ = size;
  if (length > 0) std::memcpy(buffer_, record, length);
  rawLength_ = length;
}

void SqliteBlob::setEncoded(const char* text) {
  clear();
  // Null counts as empty text, which has no offset byte, so decoded() then throws.
  if (!text) text = "";
  const int size = static_cast<int>(std::strlen(text)) + 1;
  buffer_ = static_cast<std::uint8_t*>(std::malloc(size));
  if (!buffer_) throw SqliteException(kDbLayerError, "Cannot allocate memory");
  bufferLength_ = size;
  std::memcpy(buffer_, text, size);
  encodedLength_ = size - 1;
  isEncoded_ = true;
}

const char* SqliteBlob::encoded() {
  if (buffer_ && !isEncoded_) {
    // The text can run ahead of the input it is made from, so encoding needs a separate source. At
    // least one byte is asked for, as malloc(0) may return null.
    std::uint8_t* copy = static_cast<std::uint8_t*>(std::malloc(rawLength_ > 0 ? rawLength_ : 1));
    if (!copy) throw SqliteException(kDbLayerError, "Cannot allocate memory");
    if (rawLength_ > 0) std::memcpy(copy, buffer_, rawLength_);
    encodedLength_ = encodeBlob(copy, rawLength_, buffer_);
    std::free(copy);
    isEncoded_ = true;
  }
  return reinterpret_cast<const char*>(buffer_);
}

// rawLength() tells the record's size only after this call; until then it is 0 for a blob filled
// with text.
const std::uint8_t* SqliteBlob::decoded() {
  if (buffer_ && isEncoded_) {
    const int n = decodeBlob(buffer_, buffer_);
    if (n < 0) throw SqliteException(kDbLayerError, "Cannot decode binary");
    rawLength_ = n;
    isEncoded_ = false;
  }
  return buffer_;
}

}  // namespace persistence
