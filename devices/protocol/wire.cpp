/*
 * Writer appends fields to a growing buffer, low byte first, and Reader takes them back in the
 * same order. Reader checks what remains before each access and moves pos_ past what it read.
 */
#include "devices/protocol/wire.h"

#include <cstring>

namespace protocol {

void Writer::U16(std::uint16_t v) {
  out_.push_back(static_cast<std::uint8_t>(v));
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Writer::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::U64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::Bytes(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out_.insert(out_.end(), p, p + size);
}

void Writer::Str(std::string_view s) {
  // Longer strings are cut to 65535 bytes, so the 16-bit length matches what follows.
  const std::size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
  U16(static_cast<std::uint16_t>(n));
  Bytes(s.data(), n);
}

// Eight 16-bit fields, 16 bytes in all, with the weekday ahead of the day; Reader::Time must keep
// this order.
void Writer::Time(const platform::SYSTEMTIME& t) {
  U16(t.wYear);
  U16(t.wMonth);
  U16(t.wDayOfWeek);
  U16(t.wDay);
  U16(t.wHour);
  U16(t.wMinute);
  U16(t.wSecond);
  U16(t.wMilliseconds);
}

bool Reader::U8(std::uint8_t& v) {
  if (Remaining() < 1) return false;
  v = data_[pos_++];
  return true;
}

bool Reader::U16(std::uint16_t& v) {
  if (Remaining() < 2) return false;
  // Bytes 34 12 give 0x34 | 0x1200 = 0x1234.
  v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return true;
}

bool Reader::U32(std::uint32_t& v) {
  if (Remaining() < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(data_[pos_ + i]) << (8 * i);
  pos_ += 4;
  return true;
}

bool Reader::I32(std::int32_t& v) {
  std::uint32_t u;
  if (!U32(u)) return false;
  v = static_cast<std::int32_t>(u);
  return true;
}

bool Reader::U64(std::uint64_t& v) {
  if (Remaining() < 8) return false;
  v = 0;
  // Widened before the shift, since shifting an int by 32 or more is undefined.
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
  pos_ += 8;
  return true;
}

bool Reader::Bytes(void* out, std::size_t size) {
  // Compared with what remains rather than by adding to pos_, so a huge size cannot overflow.
  if (Remaining() < size) return false;
  if (size > 0) std::memcpy(out, data_ + pos_, size);
  pos_ += size;
  return true;
}

bool Reader::Str(std::string& s, std::size_t maxLength) {
  std::uint16_t n;
  // When the text is refused, the two length bytes stay consumed, so stop reading after a failure.
  if (!U16(n) || n > maxLength || Remaining() < n) return false;
  s.assign(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return true;
}

bool Reader::Time(platform::SYSTEMTIME& t) {
  return U16(t.wYear) && U16(t.wMonth) && U16(t.wDayOfWeek) && U16(t.wDay) && U16(t.wHour) &&
         U16(t.wMinute) && U16(t.wSecond) && U16(t.wMilliseconds);
}

}  // namespace protocol
