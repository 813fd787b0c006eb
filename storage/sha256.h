// SHA-256 over bytes as they come, for pieces hashed while they are written
// and files checked against their manifest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace storage {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Reset();
  void Update(const void* data, std::size_t size);
  // Lower-case hex of everything given since the last Reset; resets.
  std::string FinishHex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Lower-case hex SHA-256 of a file (Windows-form path); false when it cannot
// be read to its end. progress, when given, hears each block's byte count.
bool HashFile(std::string_view path, std::string* hex,
              const std::function<void(std::uint64_t bytes)>& progress = {});

}  // namespace storage
