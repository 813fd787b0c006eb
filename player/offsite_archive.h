// The offsite bucket as Revue browses it, beside the disks: the servers of a
// day under every host prefix, their channels and recordings, and a
// recording fetched by range requests into a cache folder kept under a size
// limit (the files used longest ago go first).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "offsite/s3_client.h"

namespace player {

struct OffsiteEntry {
  std::string shown;       // "Lobby (site-north)" for a server, the name otherwise
  std::string name;        // the folder or file name
  std::string prefix;      // the key prefix below it ("…/Lobby/") or the object key
  std::uint64_t size = 0;  // recordings only
};

class OffsiteArchive {
 public:
  OffsiteArchive(offsite::S3Endpoint endpoint, std::string cacheFolder, std::uint64_t cacheBytes);
  ~OffsiteArchive();

  // Sorted as the disks' lists are. Empty when the store cannot be read;
  // LastError() says why.
  std::vector<OffsiteEntry> Servers(const std::string& day);
  std::vector<OffsiteEntry> Channels(const OffsiteEntry& server);
  std::vector<OffsiteEntry> Recordings(const OffsiteEntry& channel);
  // Host path of the recording in the cache, fetched when it is not there
  // yet; empty on failure.
  std::string Fetch(const OffsiteEntry& recording);
  const std::string& LastError() const { return lastError_; }

  static constexpr std::uint64_t kRangeBytes = 8ull << 20;

 private:
  std::vector<OffsiteEntry> Below(const std::string& prefix, bool folders);
  void TrimCache(std::uint64_t incoming);

  std::unique_ptr<offsite::S3Client> client_;
  std::string cacheFolder_;
  std::uint64_t cacheBytes_;
  std::string lastError_;
};

// The bucket of the engine's offsite copy (its configuration database under
// the language folder), with a cache folder "OffsiteCache" of at most 2 GiB
// in the program folder (in the user's cache folder when the program folder
// is not writable); null when the copy is off or cannot be read.
std::unique_ptr<OffsiteArchive> OpenConfiguredOffsite();

}  // namespace player
