#include "offsite/part_sender.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace offsite {

SentParts SendParts(const S3Client& client, const std::string& key, const std::string& uploadId,
                    const std::string& hostPath, const FileDigest& digest, int lanes) {
  SentParts result;
  const std::size_t count = digest.parts.size();
  if (count == 0) return result;
  const std::size_t laneCount = std::min(static_cast<std::size_t>(std::max(lanes, 1)), count);
  // Each slot is written by the one lane that took its part and read after
  // every lane has ended.
  std::vector<std::string> etags(count);
  std::vector<std::optional<S3Result>> failures(count);
  std::vector<char> differs(count, 0);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto lane = [&](S3Client& own) {
    while (!failed) {
      const std::size_t i = next++;
      if (i >= count) return;
      const FileDigest::Part& part = digest.parts[i];
      std::string etag;
      S3Result sent = own.UploadPart(key, uploadId, static_cast<int>(i + 1), hostPath, part.offset,
                                     part.length, part.sha256, &etag);
      if (sent.Ok() && etag == ToHex(part.md5)) {
        etags[i] = std::move(etag);
        continue;
      }
      differs[i] = sent.Ok();
      failures[i] = std::move(sent);
      failed = true;
    }
  };

  std::vector<std::unique_ptr<S3Client>> clients;
  for (std::size_t k = 0; k < laneCount; ++k) {
    clients.push_back(client.Twin());
    if (client.SendLimit() > 0)
      clients.back()->SetSendLimit(std::max<std::uint64_t>(client.SendLimit() / laneCount, 1));
  }
  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < laneCount; ++k) threads.emplace_back(lane, std::ref(*clients[k]));
  lane(*clients[0]);
  for (std::thread& thread : threads) thread.join();

  for (std::size_t i = 0; i < count; ++i) {
    if (!failures[i]) continue;
    result.failedPart = static_cast<int>(i + 1);
    result.failure = std::move(*failures[i]);
    result.checksumDiffers = differs[i] != 0;
    return result;
  }
  result.etags = std::move(etags);
  return result;
}

}  // namespace offsite
