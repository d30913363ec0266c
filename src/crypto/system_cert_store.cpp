/*
 * Wraps one opened system certificate store, for selecting a certificate by common name, checking
 * it, signing with it, and verifying signed data against an expected signer. The ExpectedSigner
 * shared with the owner fills in as the store works. Open records the store name, Verify records
 * the certificate spec and source mode, and loading the signer certificate writes its subject,
 * length and DER. Verification first tries a PKCS#7 signature, then falls back to a pass record
 * that counts only against a signer certificate loaded for that check.
 */
#include "src/crypto/system_cert_store.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/signing.h"
#include "src/crypto/system_keys.h"
#include "src/resources/texts.h"

#include <vector>

namespace veq::crypto {

using platform::CertContextPtr;
using text::Utf8ToAnsi;

namespace {

platform::CertApi& Certs() {
  return *platform::Current().certs;
}

// The text up to its first NUL, as the control has always read decoded bytes.
std::string UpToFirstNul(const std::string& bytes) {
  return bytes.substr(0, bytes.find('\0'));
}

} // namespace

CertContextPtr FindCertificateByCommonName(const std::string& store_name,
                                           const std::string& common_name) {
  // The store is opened only for this search and closed before returning, whether or not a match
  // was found.
  HCERTSTORE store = Certs().OpenSystemStore(store_name);
  if (!store)
    return nullptr;
  CertContextPtr found;
  for (const CertContextPtr& candidate : Certs().EnumCertificates(store)) {
    // Certificates with an empty subject are skipped, and the first exact CN match ends the
    // search.
    if (candidate->subject.empty())
      continue;
    if (CommonNameOf(candidate->subject) == common_name) {
      found = candidate;
      break;
    }
  }
  Certs().CloseStore(store, platform::CERT_CLOSE_STORE_CHECK_FLAG);
  return found;
}

CertContextPtr LoadSignerCertificate(ExpectedSigner& signer) {
  CertContextPtr found;
  // Mode 1 looks the spec up as a common name in the recorded store; any other mode reads the spec
  // as the path of a DER file, and an empty spec loads nothing.
  if (signer.source_mode == 1) {
    found = FindCertificateByCommonName(signer.store_name, signer.certificate_spec);
  } else if (!signer.certificate_spec.empty()) {
    std::optional<std::string> der =
        platform::Current().files->ReadAll(platform::NativePath(signer.certificate_spec));
    if (der)
      found = Certs().CreateCertificateContext(platform::kCertMessageEncoding, *der);
  }
  // When nothing loads, the signer fields keep their earlier values.
  if (found) {
    signer.signer_subject = found->subject;
    signer.signer_length = static_cast<int>(found->der.size());
    signer.signer_der = found->der;
  }
  return found;
}

SystemCertStore::SystemCertStore(ExpectedSigner& expected_signer, CryptoLibrary& crypto)
    : expected_signer_(expected_signer), crypto_(crypto) {}

SystemCertStore::~SystemCertStore() {
  Close();
}

int SystemCertStore::Open(const std::string& store_name) {
  // Reopening closes any store already open, and the name is recorded in the shared signer even
  // when the open fails.
  if (store_)
    Certs().CloseStore(store_, platform::CERT_CLOSE_STORE_CHECK_FLAG);
  expected_signer_.store_name = store_name;
  store_ = Certs().OpenSystemStore(store_name);
  if (!store_) {
    error_ = resources::Text(resources::texts::kStoreOpenFailed);
    return 0;
  }
  return 1;
}

std::string SystemCertStore::ListCertNames() {
  std::string names;
  if (!store_)
    return names;
  for (const CertContextPtr& certificate : Certs().EnumCertificates(store_)) {
    // Only subjects containing "CN=" are listed, each name on its own line ending in CRLF.
    if (certificate->subject.find("CN=") == std::string::npos)
      continue;
    names += CommonNameOf(certificate->subject) + "\r\n";
  }
  return names;
}

int SystemCertStore::SelectCert(const std::string& common_name) {
  if (common_name.empty()) {
    error_ = resources::Text(resources::texts::kNeedCertificateName);
    return 0;
  }
  if (!store_) {
    error_ = resources::Text(resources::texts::kOpenStoreFirst);
    return 0;
  }
  // Uses the same match rule as FindCertificateByCommonName; a failed search leaves any earlier
  // selection in place.
  for (const CertContextPtr& candidate : Certs().EnumCertificates(store_)) {
    if (candidate->subject.empty())
      continue;
    if (CommonNameOf(candidate->subject) == common_name) {
      certificate_ = candidate;
      return 1;
    }
  }
  error_ = resources::Text(resources::texts::kCertificateMissing);
  return 0;
}

int SystemCertStore::CheckValidity(std::int64_t moment) {
  return CheckCertificateValidity(certificate_.get(), moment, error_);
}

int SystemCertStore::Sign(const std::string& text, const std::string& path, int embed,
                          int include_certificate) {
  return SignTextToFile(certificate_, text, path, embed, include_certificate, error_);
}

int SystemCertStore::Verify(const std::string& certificate_spec, const std::string& input,
                            int source_mode, int input_is_file) {
  // Content from a previous verification is cleared first, so any failure leaves it empty.
  content_.clear();
  std::string data;
  // input_is_file 1 reads the input as a path; any other value treats it as text encrypted under
  // the system key.
  if (input_is_file == 1) {
    std::optional<std::string> bytes =
        platform::Current().files->ReadAll(platform::NativePath(input));
    if (!bytes) {
      error_ = resources::Text(resources::texts::kFileOpenFailed);
      return 0;
    }
    data = std::move(*bytes);
  } else {
    // Text that does not decrypt leaves no data, which nothing below accepts.
    data = crypto_.DecryptText(SystemKey(), input).value_or("");
  }
  expected_signer_.certificate_spec = certificate_spec;
  expected_signer_.source_mode = source_mode;

  platform::VerifyMessagePara para;
  // With source mode 0 no signer lookup is set, and a pass record can never match because no
  // expected certificate is loaded.
  if (source_mode != 0)
    para.get_signer_certificate = [this] { return LoadSignerCertificate(expected_signer_); };
  platform::CertApi& certs = Certs();
  DWORD size = 0;
  // The first call, with no buffer, only sizes the content; if it fails, the data is tried as a
  // pass record.
  if (!certs.VerifyMessageSignature(para, 0, data, nullptr, &size, nullptr))
    return VerifyPassRecord(data, source_mode);

  std::vector<BYTE> decoded(static_cast<size_t>(size) + 2, 0);
  if (!certs.VerifyMessageSignature(para, 0, data, decoded.data(), &size, nullptr)) {
    error_ = resources::Text(resources::texts::kCannotDecryptData);
    return 0;
  }
  // The decoded content is cut at its first NUL before it is kept.
  content_ = UpToFirstNul(std::string(reinterpret_cast<const char*>(decoded.data()), size));
  return 1;
}

int SystemCertStore::VerifyPassRecord(const std::string& data, int source_mode) {
  // A pass record has no signature; it is only as good as the certificate it is compared
  // with, so it counts only against a certificate loaded for this very check.
  CertContextPtr expected;
  if (source_mode != 0)
    expected = LoadSignerCertificate(expected_signer_);
  // Data that is empty up to its first NUL is refused before any matching.
  if (UpToFirstNul(data).empty() || !PassRecordMatches(data, expected.get())) {
    error_ = resources::Text(resources::texts::kDecryptDataFailed);
    return 0;
  }
  return 1;
}

// Releases the selected certificate and closes the store; the destructor calls it, and calling it
// again does nothing more.
void SystemCertStore::Close() {
  certificate_.reset();
  if (store_) {
    Certs().CloseStore(store_, platform::CERT_CLOSE_STORE_CHECK_FLAG);
    store_ = nullptr;
  }
}

} // namespace veq::crypto
