// Signing with a certificate, its validity check and writing it to a file: the routines the
// certificate store and the electronic keys share, each working on a certificate context
// that its caller selected. The signed pass record, written for certificates that hold no
// usable private key, and its check live here too.
//
// Texts and paths are ANSI (GBK). Every routine answers 1 or 0 and leaves its message in the
// caller's error text.
#pragma once

#include "platform/cryptoapi/cert_api.h"

#include <cstdint>
#include <string>

namespace veq::crypto {

// The separator after each field of a pass record (and of the seal entity text).
inline constexpr const char* kFieldSeparator = "\r\n--END--\r\n";
// The pass record's second field.
inline constexpr const char* kPassText = "RWK said PASS!";
// The pass record's first field, ANSI.
std::string PassRecordMarker();

// The value after the first `prefix` in `text`, up to the next `terminator` or the end. Empty
// when the prefix is missing; the rest of the text when the terminator stands right at the
// value's start.
std::string ExtractField(const std::string& text, const std::string& prefix,
                         const std::string& terminator);
// The common name of an X.500 subject text: the value after "CN=" up to ",".
std::string CommonNameOf(const std::string& subject);

// 1 when the certificate is valid at the moment (seconds since 1970 UTC; 0 or less: the
// Platform clock's now).
int CheckCertificateValidity(const platform::CertContext* certificate, std::int64_t moment,
                             std::string& error);

// Signs the text with the certificate into the file at `path`: a PKCS#7 signed message (MD5,
// no attributes), content embedded when `embed` is 1, the certificate included when
// `include_certificate` is 1. A certificate without a usable private key gets a pass record
// instead, with result 1 and the error cleared.
// With `key_signer` given, the signature comes from it (a private key on a token) instead of
// the certificate's own key; when it cannot sign, the pass record is written as above.
int SignTextToFile(const platform::CertContextPtr& certificate, const std::string& text,
                   const std::string& path, int embed, int include_certificate, std::string& error,
                   const platform::SignDigestInfo& key_signer = {});

// Writes the certificate's DER bytes to `path`. The error is cleared first.
int WriteCertificateFile(const platform::CertContext* certificate, const std::string& path,
                         std::string& error);

// The pass record of a certificate: marker, pass text, subject, DER length, each followed by
// the separator, then the DER bytes.
std::string MakePassRecord(const platform::CertContext& certificate);

// Whether `data` is the pass record of exactly the expected certificate. A pass record carries
// no signature, so anyone can write one: it proves something only when the certificate it
// carries is, byte for byte, the certificate the caller already trusts. With no expected
// certificate it is never accepted.
bool PassRecordMatches(const std::string& data, const platform::CertContext* expected);

} // namespace veq::crypto
