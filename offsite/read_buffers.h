// The memory pieces and their parts are read into, kept from one piece to
// the next: a fresh buffer of a part's size costs a page fault and the
// zeroing of every page it touches, which came to about a tenth of an
// upload's CPU. Buffer k is lane k's; each is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace offsite {

class ReadBuffers {
 public:
  // Makes sure there are count buffers; before the lanes start.
  void Ensure(std::size_t count);
  // Buffer k (below the count ensured), grown to size bytes when smaller;
  // its bytes are what they were.
  char* Room(std::size_t k, std::size_t size);
  // Gives the memory back, for a queue that went idle.
  void Release();

 private:
  struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };
  std::vector<Buffer> buffers_;
};

// size bytes of fd from offset into to; false when the file ends before.
bool ReadAt(int fd, std::uint64_t offset, char* to, std::size_t size);

}  // namespace offsite
