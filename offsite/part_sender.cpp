#include "offsite/part_sender.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "offsite/digest.h"
#include "offsite/read_buffers.h"
#include "offsite/sha256_pair.h"
#include "platform/sync.h"

namespace offsite {

namespace {

S3Result Unreadable(const std::string& hostPath) {
  S3Result result;
  result.outcome = S3Outcome::kRejected;
  result.code = "cannot read " + hostPath + " to its end";
  return result;
}

// The whole file's hash, fed by the lanes in part order, each part in the
// same pass as its own hash.
class OrderedHash {
 public:
  // Waits for the parts before part (from 0) to be fed, then feeds it and
  // gives its own hash (hex); false when the feeding ended before its turn
  // (a part not read).
  bool Feed(std::size_t part, std::string_view bytes, std::string* partSha256) {
    Sha256Pairable own;
    {
      platform::UniqueLock lock(mutex_);
      turn_.Wait(lock, [&]() REQUIRES(mutex_) { return ended_ || fed_ == part; });
      if (ended_) return false;
      Sha256Pairable::UpdateBoth(whole_, own, bytes);
      ++fed_;
      turn_.NotifyAll();
    }
    *partSha256 = own.FinishHex();
    return true;
  }
  void End() {
    platform::LockGuard guard(mutex_);
    ended_ = true;
    turn_.NotifyAll();
  }
  // After every lane has ended.
  std::string FinishHex() {
    platform::LockGuard guard(mutex_);
    return whole_.FinishHex();
  }

 private:
  platform::Mutex mutex_;
  platform::ConditionVariable turn_;
  std::size_t fed_ GUARDED_BY(mutex_) = 0;
  bool ended_ GUARDED_BY(mutex_) = false;
  Sha256Pairable whole_ GUARDED_BY(mutex_);
};

}  // namespace

SentParts SendParts(const S3Client& client, const std::string& key, const std::string& uploadId,
                    const std::string& hostPath, std::uint64_t size, std::uint64_t partSize,
                    int lanes, bool hashWhole, ReadBuffers& buffers) {
  SentParts result;
  const std::size_t count = static_cast<std::size_t>((size + partSize - 1) / partSize);
  if (count == 0) return result;
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    result.failedPart = 1;
    result.failure = Unreadable(hostPath);
    return result;
  }
  const std::size_t laneCount = std::min(static_cast<std::size_t>(std::max(lanes, 1)), count);
  // Each slot is written by the one lane that took its part and read after
  // every lane has ended.
  std::vector<std::string> etags(count);
  std::vector<std::optional<S3Result>> failures(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  OrderedHash whole;
  buffers.Ensure(laneCount);
  const auto lane = [&](S3Client& own, std::size_t k) {
    while (!failed) {
      const std::size_t i = next++;
      if (i >= count) return;
      const std::uint64_t offset = i * partSize;
      const std::size_t length = static_cast<std::size_t>(std::min(partSize, size - offset));
      char* room = buffers.Room(k, length);
      if (!ReadAt(fd, offset, room, length)) {
        failures[i] = Unreadable(hostPath);
        failed = true;
        whole.End();
        return;
      }
      const std::string_view buffer(room, length);
      std::string sha256;
      if (!hashWhole) {
        sha256 = Sha256Hex(buffer);
      } else if (!whole.Feed(i, buffer, &sha256)) {
        return;  // ended before its turn: another part failed
      }
      std::string etag;
      S3Result sent = own.UploadPart(key, uploadId, static_cast<int>(i + 1), buffer, sha256, &etag);
      if (sent.Ok()) {
        etags[i] = std::move(etag);
        continue;
      }
      failures[i] = std::move(sent);
      failed = true;
      whole.End();
    }
  };

  std::vector<std::unique_ptr<S3Client>> clients;
  for (std::size_t k = 0; k < laneCount; ++k) {
    clients.push_back(client.Twin());
    if (client.SendLimit() > 0)
      clients.back()->SetSendLimit(std::max<std::uint64_t>(client.SendLimit() / laneCount, 1));
  }
  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < laneCount; ++k) threads.emplace_back(lane, std::ref(*clients[k]), k);
  lane(*clients[0], 0);
  for (std::thread& thread : threads) thread.join();
  close(fd);

  for (std::size_t i = 0; i < count; ++i) {
    if (!failures[i]) continue;
    result.failedPart = static_cast<int>(i + 1);
    result.failure = std::move(*failures[i]);
    return result;
  }
  result.etags = std::move(etags);
  if (hashWhole) result.sha256 = whole.FinishHex();
  return result;
}

}  // namespace offsite
