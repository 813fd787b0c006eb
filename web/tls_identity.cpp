/*
 * Makes a self-signed certificate and key with OpenSSL, or leaves an existing pair alone, and
 * computes a certificate's fingerprint. When neither file exists, EnsureSelfSigned generates the
 * key, has SelfSigned build and sign the certificate, renders both as PEM in memory and only then
 * writes them. A failure in OpenSSL therefore leaves no file behind. The smart-pointer aliases
 * free the OpenSSL objects on the early returns.
 */
#include "web/tls_identity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "platform/file_replacement.h"

namespace web {

namespace {

// Ten years of 365 days, 315,360,000 seconds, which also fits a 32-bit long.
constexpr long kValidSeconds = 10L * 365 * 24 * 3600;

// The free function is part of the type, so a pointer needs no deleter argument. It must return
// void, which BIO_free_all does and BIO_free does not.
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

// Tests presence only; the contents of a file that is there are not read.
bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool AddExtension(X509* certificate, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Issuer and subject are the same certificate, as it signs itself.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (!extension) return false;
  // X509_add_ext stores a copy, so the extension is freed below whether or not it was added; -1
  // appends it.
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

Certificate SelfSigned(EVP_PKEY* key, const std::string& hostName) {
  Certificate certificate(X509_new());
  if (!certificate) return nullptr;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // The bytes are read big-endian, so this is the top bit. Clearing it, as in 0x9C to 0x1C, keeps
  // the DER integer within 16 bytes.
  serial[0] &= 0x7f;  // a positive number
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialSet =
      number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  // The certificate holds its own copy of the serial by now, and BN_free accepts null.
  BN_free(number);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  const auto* cn = reinterpret_cast<const unsigned char*>(hostName.c_str());
  // The order matters: the subject gets its name before it is copied as issuer, and signing comes
  // last because the signature covers all the rest. Version 2 means X.509 v3, which extensions
  // need, as the field counts from zero. Validity starts an hour back, so a client whose clock is
  // slightly slow still accepts the certificate.
  if (!serialSet || X509_set_version(certificate.get(), 2) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds) ||
      X509_set_pubkey(certificate.get(), key) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0) != 1 ||
      X509_set_issuer_name(certificate.get(), name) != 1 ||
      !AddExtension(certificate.get(), NID_subject_alt_name,
                    "DNS:" + hostName + ",DNS:localhost,IP:127.0.0.1") ||
      !AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(certificate.get(), NID_ext_key_usage, "serverAuth") ||
      X509_sign(certificate.get(), key, EVP_sha256()) <= 0)
    return nullptr;
  return certificate;
}

std::string Text(BIO* bio) {
  char* data = nullptr;
  // The data belongs to the BIO and has no terminating zero, so it is copied by size.
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

std::string IdentityResult::Describe() const {
  switch (outcome) {
    case IdentityOutcome::kKept:
      return "certificate kept";
    case IdentityOutcome::kMade:
      return "self-signed certificate made";
    case IdentityOutcome::kCannotMake:
      return "cannot make a self-signed certificate";
    case IdentityOutcome::kCannotWrite:
      return "cannot write the certificate: " + detail;
    case IdentityOutcome::kHalf:
      return detail + " is missing while its pair is there: give both or remove the other";
  }
  return "";
}

IdentityResult EnsureSelfSigned(const std::string& certificateFile, const std::string& keyFile,
                                const std::string& hostName) {
  const bool haveCertificate = Exists(certificateFile);
  const bool haveKey = Exists(keyFile);
  if (haveCertificate && haveKey) return {IdentityOutcome::kKept, ""};
  // The detail names the absent file: with only the certificate there, it is the key file. The
  // file that exists is left untouched.
  if (haveCertificate || haveKey)
    return {IdentityOutcome::kHalf, haveCertificate ? keyFile : certificateFile};
  const Key key(EVP_EC_gen("P-256"));
  const Certificate certificate = key ? SelfSigned(key.get(), hostName) : nullptr;
  const Bio keyText(BIO_new(BIO_s_mem()));
  const Bio certificateText(BIO_new(BIO_s_mem()));
  // A null key has already led to a null certificate, so this one check covers both. The null
  // cipher writes the key unencrypted, which is why its file gets mode 0600.
  if (!certificate || !keyText || !certificateText ||
      PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1 ||
      PEM_write_bio_X509(certificateText.get(), certificate.get()) != 1)
    return {IdentityOutcome::kCannotMake, ""};
  // The key first: a certificate is never there without its key.
  platform::ReplaceOptions secret;
  secret.mode = 0600;
  platform::ReplaceResult written = platform::ReplaceFile(keyFile, Text(keyText.get()), secret);
  if (written.Ok()) {
    platform::ReplaceOptions open;
    open.mode = 0644;
    written = platform::ReplaceFile(certificateFile, Text(certificateText.get()), open);
    // Without this the next call would find a lone key and report a half pair instead of trying
    // again.
    if (!written.Ok()) std::remove(keyFile.c_str());
  }
  if (!written.Ok()) return {IdentityOutcome::kCannotWrite, written.Describe()};
  return {IdentityOutcome::kMade, ""};
}

std::string CertificateFingerprint(const std::string& certificateFile) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(certificateFile.c_str(), "r"), std::fclose);
  if (!file) return "";
  const Certificate certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A file without a PEM certificate, such as a key file, ends here with an empty result.
  if (!certificate || X509_digest(certificate.get(), EVP_sha256(), digest, &size) != 1) return "";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // Two digits, a colon and the terminating zero. The last pair has no colon, so 32 digest bytes
    // give 95 characters.
    char pair[4];
    std::snprintf(pair, sizeof pair, i + 1 < size ? "%02X:" : "%02X", digest[i]);
    text += pair;
  }
  return text;
}

}  // namespace web
