/*
 * Produces the signature and time stamp that SignSealStatement stores in the control's entity. It
 * copies the entity, clears SpareText1 and SpareText2, decrypts the seal certificate with the
 * system key and passes it to the sign seam. The default seam picks one of three signers by
 * m_lSealFunction. A result is kept only when it verifies against the statement with that same
 * certificate as signer. The time-stamp seam then asks the authority named by "TSAURL" for a token
 * over the signature value.
 */
#include "src/operations/statement_signing.h"

#include "platform/cryptoapi/cert_api.h"
#include "platform/cryptoapi/signed_statement.h"
#include "platform/inet/internet.h"
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/base64.h"
#include "src/control/control_settings.h"
#include "src/control/seal_control.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/electronic_key.h"
#include "src/crypto/system_keys.h"
#include "src/sources/server_data.h"
#include "src/word/seal_statement.h"

#include <exception>

namespace veq::operations {

namespace {

// Where the seal came from (m_lSealFunction).
constexpr std::int32_t kServerSeal = 0;
constexpr std::int32_t kKeySeal = 1;
constexpr std::int32_t kLocalSeal = 2;

// The certificate and electronic-key signers pass this platform clock time as the signing time.
std::int64_t Now() {
  return platform::Current().clock->Now();
}

std::optional<std::string> SignWithLocalCertificate(const std::string& certificate_der,
                                                    const std::string& statement) {
  platform::CertApi& certs = *platform::Current().certs;
  HCERTSTORE store = certs.OpenSystemStore("MY");
  if (!store)
    return std::nullopt;
  std::optional<std::string> signed_data;
  // The first certificate in the store whose DER equals the seal's and that has a private key does
  // the signing; if none matches, the result stays empty, and the store is closed on both paths.
  for (const platform::CertContextPtr& certificate : certs.EnumCertificates(store)) {
    if (certificate && certificate->der == certificate_der && certificate->has_private_key) {
      signed_data = platform::SignDetached(*certificate, statement, Now());
      break;
    }
  }
  certs.CloseStore(store, 0);
  return signed_data;
}

std::optional<std::string> SignWithElectronicKey(const entity::SealEntity& seal,
                                                 const std::string& certificate_der,
                                                 const std::string& statement,
                                                 const std::string& pin) {
  crypto::CryptoLibrary library;
  crypto::ElectronicKey key(library);
  // An empty PIN returns before the key is opened; once the key has opened, it is closed on every
  // path.
  if (pin.empty() || !key.Open(pin, 0, crypto::kKeyAutomatic))
    return std::nullopt;
  std::optional<std::string> signed_data;
  // Signing goes ahead only when the key holds a certificate for the seal's UserName and that
  // certificate is byte for byte the seal's; the key signs the digest info the platform builds.
  if (!key.FindCert(seal.UserName).empty() && key.certificate() &&
      key.certificate()->der == certificate_der) {
    signed_data = platform::SignDetachedWith(
        certificate_der, statement, Now(),
        [&key](const std::string& digest_info) { return key.SignDigestInfo(digest_info); });
  }
  key.Close();
  return signed_data;
}

std::optional<std::string> SignOnServer(const entity::SealEntity& seal,
                                        const std::string& certificate_der,
                                        const std::string& statement, const std::string& password) {
  std::string signed_data = sources::CGetESealServerData().SignStatement(
      seal.SealServer, seal.UserName, password, certificate_der, statement);
  // The server signals refusal or failure with an empty reply.
  if (signed_data.empty())
    return std::nullopt;
  return signed_data;
}

} // namespace

std::string TimeStampAuthorityUrl() {
  // A missing value reads as empty, which RequestTimeStamp treats as no authority.
  return platform::ReadStringValue(HKEY_LOCAL_MACHINE, control::CompanyKeyPath(), "TSAURL")
      .value_or(std::string());
}

std::optional<std::string> RequestTimeStamp(const std::string& url, const std::string& data) {
  platform::Internet* inet = platform::Current().inet.get();
  if (url.empty() || !inet)
    return std::nullopt;
  const std::optional<std::string> query = platform::MakeTimeStampQuery(data);
  if (!query)
    return std::nullopt;
  platform::HttpResponse reply;
  // A transport failure or any status other than 200 yields nothing; the token is taken from the
  // reply body against the same query that was sent.
  if (!inet->PostBytes(url, "application/timestamp-query", *query, &reply) || reply.status != 200)
    return std::nullopt;
  return platform::TimeStampTokenOfReply(reply.body, *query, nullptr);
}

StatementSigningSeams DefaultStatementSigningSeams() {
  StatementSigningSeams seams;
  seams.sign = [](const entity::SealEntity& seal, const std::string& certificate_der,
                  const std::string& statement,
                  const std::string& password) -> std::optional<std::string> {
    // An unknown source value falls to default and leaves the seal unsigned.
    switch (seal.m_lSealFunction) {
    case kLocalSeal:
      return SignWithLocalCertificate(certificate_der, statement);
    case kKeySeal:
      return SignWithElectronicKey(seal, certificate_der, statement, password);
    case kServerSeal:
      return SignOnServer(seal, certificate_der, statement, password);
    default:
      return std::nullopt;
    }
  };
  seams.time_stamp = [](const std::string& signature_value) {
    // The URL is read again at every call, so a changed setting applies to the next seal.
    return RequestTimeStamp(TimeStampAuthorityUrl(), signature_value);
  };
  return seams;
}

int SignSealStatement(control::SealControl& control) {
  return SignSealStatement(control, DefaultStatementSigningSeams());
}

int SignSealStatement(control::SealControl& control, const StatementSigningSeams& seams) {
  try {
    entity::SealEntity seal = control.Entity();
    // Clearing first means a signing that fails never keeps a signature made over an earlier
    // statement.
    seal.SpareText1.clear();
    seal.SpareText2.clear();
    const std::string& statement = seal.SpareText3;
    // Even this early exit stores the cleared entity.
    if (statement.empty() || seal.CertData.empty() || !seams.sign) {
      control.SetEntity(std::move(seal));
      return 0;
    }
    crypto::CryptoLibrary library;
    const std::optional<std::string> certificate =
        library.DecryptText(crypto::SystemKey(), seal.CertData);
    std::optional<std::string> signed_data;
    // An undecryptable or empty certificate skips signing; the password the sealer typed serves as
    // PIN or server password, depending on the source.
    if (certificate && !certificate->empty())
      signed_data = seams.sign(seal, *certificate, statement, control.SealingPassword());
    // Only a signature that verifies, by the seal's own certificate, is worth keeping.
    const platform::DetachedSignatureCheck check =
        signed_data ? platform::CheckDetachedSignature(*signed_data, statement)
                    : platform::DetachedSignatureCheck{};
    if (!check.valid || check.signer_der != *certificate) {
      control.SetEntity(std::move(seal));
      return 0;
    }
    seal.SpareText1 = platform::Base64Encode(*signed_data);
    // A missing token does not undo the signature: the seal is then signed without a time stamp,
    // and 1 is still returned.
    if (seams.time_stamp) {
      if (std::optional<std::string> token = seams.time_stamp(check.signature_value))
        seal.SpareText2 = platform::Base64Encode(*token);
    }
    control.SetEntity(std::move(seal));
    return 1;
  } catch (const std::exception&) {
    // An exception leaves the control's entity as it was, because the cleared copy is never
    // stored.
    return 0;
  }
}

} // namespace veq::operations
