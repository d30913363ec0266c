// A certificate store of the current user, opened for one task: list the certificates by
// common name, select one and check its validity, sign a text with it, or verify signed data
// against an expected signer. Texts and paths are ANSI (GBK); each operation answers 1 or 0
// and leaves its message in error() for the caller to show.
#pragma once

#include "platform/cryptoapi/cert_api.h"

#include <cstdint>
#include <string>

namespace veq::crypto {

class CryptoLibrary;

// Which certificate signed data must come from. Verification records here what it was asked
// to expect and what it last loaded; every seal of the process shares one, so the component
// server keeps it for the life of the process and lends it to each store it opens. One
// Verify must finish before the next begins.
struct ExpectedSigner {
  // The store name last given to SystemCertStore::Open.
  std::string store_name;
  // A common name (mode 1) or a certificate file path (other modes).
  std::string certificate_spec;
  // 0: the signer certificate comes from the message itself; 1: from the store, by common
  // name; any other value (callers use 2): from the certificate file.
  int source_mode = 0;
  // The last certificate loaded: its subject text, DER length and DER bytes.
  std::string signer_subject;
  int signer_length = 0;
  std::string signer_der;
};

// Loads the certificate the expected signer names and records its subject and length. When
// none is found nothing is recorded and the result is empty.
platform::CertContextPtr LoadSignerCertificate(ExpectedSigner& signer);

// The first certificate of the named store whose common name is `common_name` (ANSI), as
// SelectCert finds it; empty when there is none.
platform::CertContextPtr FindCertificateByCommonName(const std::string& store_name,
                                                     const std::string& common_name);

class SystemCertStore {
public:
  SystemCertStore(ExpectedSigner& expected_signer, CryptoLibrary& crypto);
  virtual ~SystemCertStore();
  SystemCertStore(const SystemCertStore&) = delete;
  SystemCertStore& operator=(const SystemCertStore&) = delete;

  int Open(const std::string& store_name);
  // The common name of every certificate whose subject names one, each followed by "\r\n",
  // in store order.
  std::string ListCertNames();
  int SelectCert(const std::string& common_name);
  // Moment in seconds since 1970; 0 or less: now.
  int CheckValidity(std::int64_t moment);
  int Sign(const std::string& text, const std::string& path, int embed, int include_certificate);
  // `input` is a file path when input_is_file is 1, else the encrypted text of the signed
  // bytes. On success content() holds the signed text (empty for a pass record).
  int Verify(const std::string& certificate_spec, const std::string& input, int source_mode,
             int input_is_file);
  void Close();

  const platform::CertContextPtr& certificate() const { return certificate_; }
  const std::string& content() const { return content_; }
  const std::string& error() const { return error_; }

private:
  int VerifyPassRecord(const std::string& data, int source_mode);

  ExpectedSigner& expected_signer_;
  CryptoLibrary& crypto_;
  HCERTSTORE store_ = nullptr;
  platform::CertContextPtr certificate_;
  std::string content_;
  std::string error_;
};

} // namespace veq::crypto
