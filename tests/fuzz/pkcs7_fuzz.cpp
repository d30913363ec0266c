// Signed data as a seal carries it: a PKCS#7 signed message checked with the signer from the
// message and with a given certificate, and the pass record checked against a certificate.
#include "platform/cryptoapi/cert_api.h"
#include "src/crypto/signing.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/platform/cryptoapi/test_certificates.h"

#include <openssl/pkcs7.h>

namespace {

// Holds a generated test certificate and the platform certificate context made from its DER bytes;
// the same instance serves the initializer, every input and the seeds.
struct Signer {
  veq::test::TestCertificate certificate = veq::test::MakeTestCertificate("Fuzz Signer");
  veq::platform::CertContextPtr context;
};

Signer& TheSigner() {
  // Built once on first call and never freed, so the context stays valid for the whole run. If the
  // platform has no certificate API yet, the default one is installed first, because both this
  // setup and each input go through platform.certs.
  static Signer* signer = [] {
    auto& platform = veq::fuzz::SharedPlatform().platform();
    if (!platform.certs)
      platform.certs = veq::platform::MakeDefaultCertApi();
    auto* made = new Signer();
    made->context = platform.certs->CreateCertificateContext(veq::platform::kCertMessageEncoding,
                                                             made->certificate.der);
    return made;
  }();
  return *signer;
}

} // namespace

// The signer's key is made before the search starts: under load its generation alone can pass
// the time one input may take.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Only the side effect is wanted here; the returned reference is dropped.
  TheSigner();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Signer& signer = TheSigner();
  auto& certs = *veq::fuzz::SharedPlatform().platform().certs;
  const std::string blob(reinterpret_cast<const char*>(data), size);
  // Each input is verified twice. The first pass has no signer callback, so the signer has to come
  // from the message itself. The second pass has a callback that hands back the fixed signer's
  // context.
  for (bool given_signer : {false, true}) {
    veq::platform::VerifyMessagePara para;
    if (given_signer)
      para.get_signer_certificate = [&] { return signer.context; };
    DWORD decoded_size = 0;
    // The first call passes a null buffer and asks only for the decoded size. The second call,
    // which fills a buffer, runs only when the first succeeds and the size is below 1 << 24 (16
    // MiB), so a claimed size cannot force a huge allocation.
    if (certs.VerifyMessageSignature(para, 0, blob, nullptr, &decoded_size, nullptr) &&
        decoded_size < (1u << 24)) {
      std::vector<BYTE> decoded(decoded_size + 2);
      certs.VerifyMessageSignature(para, 0, blob, decoded.data(), &decoded_size, nullptr);
    }
  }
  // The same bytes are also judged as a pass record, once against the signer's certificate and
  // once with none.
  veq::crypto::PassRecordMatches(blob, signer.context.get());
  veq::crypto::PassRecordMatches(blob, nullptr);
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  Signer& signer = TheSigner();
  const unsigned char* der = reinterpret_cast<const unsigned char*>(signer.certificate.der.data());
  X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(signer.certificate.der.size()));
  BIO* key_bio = BIO_new_mem_buf(signer.certificate.key_pem.data(),
                                 static_cast<int>(signer.certificate.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  const std::string text = "fixed text";
  BIO* in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  // PKCS7_PARTIAL builds the structure without a signer, so one can be added with a chosen digest
  // and flags. PKCS7_final then writes the content and computes the signature. NOCERTS keeps the
  // signer's certificate out of the message, and NOATTR leaves out signed attributes.
  PKCS7* p7 = PKCS7_sign(nullptr, nullptr, nullptr, in,
                         PKCS7_PARTIAL | PKCS7_BINARY | PKCS7_NOATTR | PKCS7_NOCERTS);
  PKCS7_sign_add_signer(p7, x509, key, EVP_md5(), PKCS7_NOATTR | PKCS7_NOCERTS);
  PKCS7_final(p7, in, PKCS7_BINARY | PKCS7_NOATTR | PKCS7_NOCERTS);
  unsigned char* out = nullptr;
  int length = i2d_PKCS7(p7, &out);
  // If encoding fails, the first seed is the empty string.
  std::string signed_message = length > 0 ? std::string(reinterpret_cast<char*>(out), length) : "";
  OPENSSL_free(out);
  PKCS7_free(p7);
  BIO_free(in);
  EVP_PKEY_free(key);
  BIO_free(key_bio);
  X509_free(x509);
  // There are two seeds: the signed message over "fixed text", and a pass record made from the
  // signer's context.
  return {signed_message, crypto::MakePassRecord(*signer.context)};
}

} // namespace veq::fuzz
