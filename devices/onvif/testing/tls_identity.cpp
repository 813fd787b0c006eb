/*
 * Builds throwaway EC P-256 keys with X.509 certificates and hands them out as PEM text with
 * SHA-256 digests. Both paths run in the same order: generate a key, fill in an unsigned
 * certificate, set the issuer name, sign, export through IdentityOf, then free the OpenSSL
 * objects. A self-signed certificate names itself as issuer and signs with its own key. The
 * authority keeps its key and certificate for its whole lifetime and signs each issued certificate
 * with them.
 */
#include "devices/onvif/testing/tls_identity.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace onvif::testing {
namespace {

// Upper-case hex with colons between bytes: 0x0A, 0xF3 gives "0A:F3", and a length of zero gives
// an empty string.
std::string Hex(const unsigned char* md, unsigned int length) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) out += ':';
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

// The memory BIO owns the bytes that data points to and they carry no terminating NUL, so they are
// copied by size before the BIO is freed.
std::string Pem(int (*write)(BIO*, void*), void* object) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio, object);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

int WriteCertificate(BIO* bio, void* cert) {
  return PEM_write_bio_X509(bio, static_cast<X509*>(cert));
}

// With no cipher and no passphrase the key is written unencrypted.
int WriteKey(BIO* bio, void* key) {
  return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(key), nullptr, nullptr, 0, nullptr,
                                  nullptr);
}

// A certificate for `name`, valid an hour back to a day ahead, its subject
// alternative name a DNS name or an IP address.
X509* NewCertificate(const std::string& name, EVP_PKEY* key, long serial, bool authority) {
  X509* cert = X509_new();
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  X509_set_pubkey(cert, key);
  in_addr address{};
  const std::string alt = (inet_pton(AF_INET, name.c_str(), &address) == 1 ? "IP:" : "DNS:") + name;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // X509_add_ext stores a copy, so the extension made here is still ours to free.
  auto add = [&](int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  };
  add(NID_basic_constraints, authority ? "critical,CA:TRUE" : "CA:FALSE");
  if (!authority) add(NID_subject_alt_name, alt.c_str());
  return cert;
}

TlsIdentity IdentityOf(X509* cert, EVP_PKEY* key) {
  TlsIdentity id;
  id.certificatePem = Pem(&WriteCertificate, cert);
  id.keyPem = Pem(&WriteKey, key);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert, EVP_sha256(), md, &length);
  id.certificateSha256 = Hex(md, length);
  X509_pubkey_digest(cert, EVP_sha256(), md, &length);
  id.keySha256 = Hex(md, length);
  return id;
}

}  // namespace

struct TestAuthority::Keys {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Keys() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TlsIdentity SelfSigned(const std::string& name) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = NewCertificate(name, key, 1, false);
  // The signature covers the issuer name, so this has to come before X509_sign.
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  X509_sign(cert, key, EVP_sha256());
  TlsIdentity id = IdentityOf(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

TestAuthority::TestAuthority() : keys_(std::make_unique<Keys>()) {
  keys_->key = EVP_EC_gen("P-256");
  keys_->cert = NewCertificate("Test Authority", keys_->key, 1, true);
  X509_set_issuer_name(keys_->cert, X509_get_subject_name(keys_->cert));
  X509_sign(keys_->cert, keys_->key, EVP_sha256());
  certificatePem_ = Pem(&WriteCertificate, keys_->cert);
}

// Defined here because unique_ptr can only delete Keys where the type is complete.
TestAuthority::~TestAuthority() = default;

TlsIdentity TestAuthority::Issue(const std::string& name) const {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = NewCertificate(name, key, 2, false);
  // A client finds the signer by matching this name to the authority's subject.
  X509_set_issuer_name(cert, X509_get_subject_name(keys_->cert));
  X509_sign(cert, keys_->key, EVP_sha256());
  TlsIdentity id = IdentityOf(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

}  // namespace onvif::testing
