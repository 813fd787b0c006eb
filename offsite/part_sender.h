// The parts of a multipart upload sent several at a time: each lane has a
// client and a thread of its own and takes the next part not yet sent. A
// lane reads its part once, hashes it for the request's signature (which
// the store checks the body against) and sends it from memory, so at most
// lanes parts are held at a time. Asked to, the lanes also feed the whole
// file's SHA-256 in part order, each before it sends and in the same pass
// as the part's own hash, so that the hash is done when the last part goes. The send limit is
// shared out among the lanes. After a part fails no lane starts another; the parts under way end as
// they would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "offsite/read_buffers.h"
#include "offsite/s3_client.h"

namespace offsite {

struct SentParts {
  std::vector<std::string> etags;  // in part order, when every part went
  int failedPart = 0;              // the lowest that failed (from 1); 0: none
  S3Result failure;                // its answer, or why it could not be read
  std::string sha256;              // the whole file's as read (hex), when asked and all went

  bool Ok() const { return failedPart == 0; }
};

// The first size bytes of hostPath in parts of partSize (the last one
// shorter) to the upload, on twins of client (which stays unused), at most
// lanes at a time, lane k reading into buffer k.
SentParts SendParts(const S3Client& client, const std::string& key, const std::string& uploadId,
                    const std::string& hostPath, std::uint64_t size, std::uint64_t partSize,
                    int lanes, bool hashWhole, ReadBuffers& buffers);

}  // namespace offsite
