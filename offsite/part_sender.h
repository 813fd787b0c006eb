// The parts of a multipart upload sent several at a time: each lane has a
// client and a thread of its own and takes the next part not yet sent; each
// part is read from the file as it goes out, so memory does not grow with
// the lanes. The send limit is shared out among the lanes. After a part
// fails no lane starts another; the parts under way end as they would.
#pragma once

#include <string>
#include <vector>

#include "offsite/digest.h"
#include "offsite/s3_client.h"

namespace offsite {

struct SentParts {
  std::vector<std::string> etags;  // in part order, when every part went
  int failedPart = 0;              // the lowest that failed (from 1); 0: none
  S3Result failure;                // its answer
  bool checksumDiffers = false;    // it went, but not with the part's MD5

  bool Ok() const { return failedPart == 0; }
};

// Sends digest's parts of hostPath to the upload on twins of client (which
// stays unused), at most lanes at a time.
SentParts SendParts(const S3Client& client, const std::string& key, const std::string& uploadId,
                    const std::string& hostPath, const FileDigest& digest, int lanes);

}  // namespace offsite
