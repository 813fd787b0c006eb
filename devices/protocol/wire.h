// Little-endian writing and bounds-checked reading of message payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace protocol {

class Writer {
 public:
  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void U64(std::uint64_t v);
  void Bytes(const void* data, std::size_t size);
  // u16 length, then the bytes.
  void Str(std::string_view s);
  void Time(const platform::SYSTEMTIME& t);

  std::vector<std::uint8_t>& Data() { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

// Every read fails (returns false) once the payload is exhausted.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit Reader(const std::vector<std::uint8_t>& v) : Reader(v.data(), v.size()) {}

  bool U8(std::uint8_t& v);
  bool U16(std::uint16_t& v);
  bool U32(std::uint32_t& v);
  bool I32(std::int32_t& v);
  bool U64(std::uint64_t& v);
  bool Bytes(void* out, std::size_t size);
  // Fails for strings longer than maxLength.
  bool Str(std::string& s, std::size_t maxLength);
  bool Time(platform::SYSTEMTIME& t);

  std::size_t Remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ == size_; }
  const std::uint8_t* Here() const { return data_ + pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace protocol
