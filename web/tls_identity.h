// The console's TLS identity: the certificate and key files a host gives,
// or a self-signed pair made once in the data folder, and the SHA-256
// fingerprint a browser shows for it.
#pragma once

#include <string>

namespace web {

enum class IdentityOutcome {
  kKept,        // both files were there
  kMade,        // made now
  kCannotMake,  // OpenSSL failed
  kCannotWrite,
  kHalf,  // one of the two files is there without the other
};

struct IdentityResult {
  IdentityOutcome outcome = IdentityOutcome::kKept;
  std::string detail;

  bool Ok() const { return outcome == IdentityOutcome::kKept || outcome == IdentityOutcome::kMade; }
  std::string Describe() const;
};

// Makes a self-signed certificate (P-256, ten years, for hostName,
// localhost and 127.0.0.1) and its key (mode 0600) unless both files exist.
IdentityResult EnsureSelfSigned(const std::string& certificateFile, const std::string& keyFile,
                                const std::string& hostName);

// "AB:CD:..." over the certificate's DER form; empty when it cannot be read.
std::string CertificateFingerprint(const std::string& certificateFile);

}  // namespace web
