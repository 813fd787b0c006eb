/*
 * Keeps one growing read buffer per lane and fills such memory from a file at a given offset.
 */
#include "offsite/read_buffers.h"

#include <unistd.h>

namespace offsite {

void ReadBuffers::Ensure(std::size_t count) {
  if (buffers_.size() < count) buffers_.resize(count);
}

char* ReadBuffers::Room(std::size_t k, std::size_t size) {
  Buffer& buffer = buffers_[k];
  if (buffer.size < size) {
    // Left uninitialised: the reading fills what is used.
    buffer.bytes = std::make_unique_for_overwrite<char[]>(size);
    buffer.size = size;
  }
  return buffer.bytes.get();
}

void ReadBuffers::Release() {
  buffers_.clear();
}

bool ReadAt(int fd, std::uint64_t offset, char* to, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // pread may give fewer bytes than asked, hence the loop, and it leaves the descriptor's
    // position alone, so lanes can share one fd.
    const ssize_t n = pread(fd, to + done, size - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace offsite
