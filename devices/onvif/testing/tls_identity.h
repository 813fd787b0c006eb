// Certificates for the tests' HTTPS servers: self-signed ones, and ones a
// test authority signs for a host name or an address, with the fingerprints
// a pin names (SHA-256 of the certificate or of its public key).
#pragma once

#include <memory>
#include <string>

namespace onvif::testing {

struct TlsIdentity {
  std::string certificatePem;
  std::string keyPem;
  std::string certificateSha256;  // hex bytes apart by colons
  std::string keySha256;          // of the SubjectPublicKeyInfo
};

// Self-signed, for a DNS name.
TlsIdentity SelfSigned(const std::string& name);

class TestAuthority {
 public:
  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // Its own certificate, to be trusted by a client.
  const std::string& CertificatePem() const { return certificatePem_; }
  // A certificate it signs for a DNS name or, when it parses as one, an IP
  // address.
  TlsIdentity Issue(const std::string& name) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string certificatePem_;
};

}  // namespace onvif::testing
