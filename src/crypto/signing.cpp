/*
 * Provides the signing helpers that the certificate store and the keys share: field extraction
 * from subject texts, a validity check at a given moment, signing a text into a file through the
 * platform's certificate API or an outside signer, and writing a certificate's DER bytes. When no
 * signature can be made, SignTextToFile writes a pass record instead. PassRecordMatches later
 * accepts such a record only against a byte-identical expected certificate. All output goes
 * through the platform's file service, written whole.
 */
#include "src/crypto/signing.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/resources/texts.h"

#include <optional>
#include <vector>

namespace veq::crypto {

using platform::CertContext;
using platform::CertContextPtr;
using text::Utf8ToAnsi;

namespace {

// Turns the ANSI path into the platform's native form before writing the bytes in one piece.
bool WriteOutputFile(const std::string& ansi_path, const std::string& bytes) {
  return platform::Current().files->WriteAll(platform::NativePath(ansi_path), bytes);
}

} // namespace

std::string PassRecordMarker() {
  return resources::Text(resources::texts::kPassRecordMarker);
}

// Example: for the text "CN=A,O=X" with prefix "CN=" and terminator ",", start is 3 and end is 4,
// giving "A". For "CN=,O=X" the terminator sits at start 3, so the rest, ",O=X", is returned.
std::string ExtractField(const std::string& text, const std::string& prefix,
                         const std::string& terminator) {
  const size_t found = text.find(prefix);
  if (found == std::string::npos)
    return {};
  const size_t start = found + prefix.size();
  const size_t end = text.find(terminator, start);
  if (end == std::string::npos || end == start)
    return text.substr(start);
  return text.substr(start, end - start);
}

// Only the first "CN=" counts, and a CN that ends the subject (with no comma after it) yields the
// rest of the text.
std::string CommonNameOf(const std::string& subject) {
  return ExtractField(subject, "CN=", ",");
}

int CheckCertificateValidity(const CertContext* certificate, std::int64_t moment,
                             std::string& error) {
  if (!certificate) {
    error = resources::Text(resources::texts::kNoCertificateGiven);
    return 0;
  }
  // A given moment is checked as the instant it names. (Turning it into local calendar time
  // and reading that back as universal time would move the check by the zone's offset.)
  const std::int64_t at = moment >= 1 ? moment : platform::Current().clock->Now();
  // Any nonzero answer from the platform check is reported with the single not-valid text.
  if (platform::VerifyTimeValidity(at, *certificate) != 0) {
    error = resources::Text(resources::texts::kCertificateNotValid);
    return 0;
  }
  return 1;
}

// For a 900-byte certificate the fourth field is the text "900"; the DER bytes follow the last
// separator unchanged, so the record may contain NUL bytes.
std::string MakePassRecord(const CertContext& certificate) {
  std::string record;
  record += PassRecordMarker() + kFieldSeparator;
  record += std::string(kPassText) + kFieldSeparator;
  record += certificate.subject + kFieldSeparator;
  record += text::FormatInt(static_cast<std::int64_t>(certificate.der.size())) + kFieldSeparator;
  record += certificate.der;
  return record;
}

// Splits off the first four separator-terminated fields, and whatever follows, separators
// included, is the carried certificate. All six conditions must hold, so a record for another
// certificate, or one with a wrong length field, is refused.
bool PassRecordMatches(const std::string& data, const CertContext* expected) {
  if (!expected)
    return false;
  const std::string separator = kFieldSeparator;
  // The four text fields, each closed by a separator; the certificate bytes follow the last.
  std::vector<std::string> fields;
  size_t start = 0;
  // Fewer than four separators means the data cannot be a pass record.
  while (fields.size() < 4) {
    const size_t end = data.find(separator, start);
    if (end == std::string::npos)
      return false;
    fields.push_back(data.substr(start, end - start));
    start = end + separator.size();
  }
  const std::string carried = data.substr(start);
  return fields[0] == PassRecordMarker() && fields[1] == kPassText && !fields[2].empty() &&
         fields[2] == expected->subject &&
         text::ParseInt(fields[3]) == static_cast<std::int64_t>(expected->der.size()) &&
         carried == expected->der;
}

int SignTextToFile(const CertContextPtr& certificate, const std::string& text,
                   const std::string& path, int embed, int include_certificate, std::string& error,
                   const platform::SignDigestInfo& key_signer) {
  // The inputs are checked in this order, so an empty text is reported before a missing path or
  // certificate.
  if (text.empty()) {
    error = resources::Text(resources::texts::kEmptySignText);
    return 0;
  }
  if (path.empty()) {
    error = resources::Text(resources::texts::kNeedOutputPath);
    return 0;
  }
  if (!certificate) {
    error = resources::Text(resources::texts::kSignerMissing);
    return 0;
  }
  platform::CertApi& certs = *platform::Current().certs;
  platform::SignMessagePara para;
  para.signer = certificate;
  if (include_certificate)
    para.certificates.push_back(certificate);
  // embed 0 asks for a detached signature; any other value embeds the content.
  const bool detached = embed == 0;

  std::optional<std::string> key_signed;
  // With a key signer the whole message is built at once; without one, SignMessage is first called
  // with no buffer to learn the size.
  if (key_signer)
    key_signed = platform::MakeSignedMessageWith(para, detached, text, key_signer);
  DWORD size = key_signed ? static_cast<DWORD>(key_signed->size()) : 0;
  // The pass-record fallback covers both cases: the outside signer produced nothing, or the
  // certificate's own key could not even size a signature.
  if (key_signer ? !key_signed : !certs.SignMessage(para, detached, text, nullptr, &size)) {
    // No usable private key: the certificate itself stands in for the signature.
    error = resources::Text(resources::texts::kNoPrivateKey);
    if (!WriteOutputFile(path, MakePassRecord(*certificate)))
      return 0;
    // Writing the pass record counts as success, so the no-private-key text is cleared; if the
    // write fails, that text stays as the error.
    error.clear();
    return 1;
  }
  if (key_signed)
    return WriteOutputFile(path, *key_signed) ? 1 : 0;
  // Two spare bytes lie beyond the reported size, but only `size` bytes, as updated by the second
  // call, are written.
  std::vector<BYTE> blob(static_cast<size_t>(size) + 2, 0);
  if (!certs.SignMessage(para, detached, text, blob.data(), &size)) {
    error = resources::Text(resources::texts::kSigningFailed);
    return 0;
  }
  return WriteOutputFile(path, std::string(reinterpret_cast<const char*>(blob.data()), size)) ? 1
                                                                                              : 0;
}

int WriteCertificateFile(const CertContext* certificate, const std::string& path,
                         std::string& error) {
  error.clear();
  if (!certificate) {
    error = resources::Text(resources::texts::kSelectCertificateFirst);
    return 0;
  }
  if (path.empty() || !WriteOutputFile(path, certificate->der)) {
    error = resources::Text(resources::texts::kWriteFileFailed);
    return 0;
  }
  return 1;
}

} // namespace veq::crypto
