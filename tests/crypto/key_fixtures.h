// Electronic keys for tests: a certificate with its RSA key made in memory, an MWKey device
// made through the device library's personalisation exports, a SoftHSM2 token initialised
// through the PKCS#11 API, and the seal data written to either. Each KeyWorld points VEQ_HOME
// and SOFTHSM2_CONF at its own folders, so every test has its own devices and tokens.
#pragma once

#include "platform/mwkey/mwkey_admin.h"
#include "platform/pkcs11/pkcs11_module.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/electronic_key.h"
#include "src/crypto/signing.h"
#include "tests/support/test_platform.h"

#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace veq::test {

namespace p11 = platform::pkcs11;

// A certificate and its RSA private key.
struct KeyCertificate {
  // The certificate in DER form, as stored on both the device and the token.
  std::string der;
  // The private key as PKCS#8 DER, the form MwkeyPutCertificate hands to the device.
  std::string pkcs8_der;
  std::string pem;
  std::string private_key_pem;
  // The subject name's DER encoding, given to the token as CKA_SUBJECT.
  std::string subject_der;
  // RSA components, big-endian, for a PKCS#11 private key object.
  std::map<p11::CK_ATTRIBUTE_TYPE, std::string> rsa;
};

// Fetches one RSA component by its OpenSSL parameter name as minimal big-endian bytes without
// leading zeros; an exponent of 65537, for example, gives the three bytes 01 00 01. Throws if the
// key lacks the component.
inline std::string BignumBytes(EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  if (!EVP_PKEY_get_bn_param(key, name, &number))
    throw std::runtime_error(std::string("no RSA component ") + name);
  std::string bytes(static_cast<size_t>(BN_num_bytes(number)), '\0');
  BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(number);
  return bytes;
}

// Subject entries are (field, UTF-8 value); valid from 2006-01-01 to 2030-01-01 unless given.
inline KeyCertificate
MakeKeyCertificate(const std::vector<std::pair<std::string, std::string>>& subject, long serial = 1,
                   std::time_t not_before = 1136073600, std::time_t not_after = 1893456000) {
  // A function-local static, generated once and never freed, so every certificate made in one
  // program shares this key pair.
  static EVP_PKEY* shared_key = EVP_RSA_gen(2048); // one key per program keeps tests quick
  EVP_PKEY* key = shared_key;
  X509* cert = X509_new();
  // The field counts from zero, so 2 marks an X.509 v3 certificate.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  ASN1_TIME_set(X509_getm_notBefore(cert), not_before);
  ASN1_TIME_set(X509_getm_notAfter(cert), not_after);
  X509_NAME* name = X509_get_subject_name(cert);
  // Entries are appended in the order given; a length of -1 means the value ends at its NUL.
  for (const auto& [field, value] : subject)
    X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
  // The issuer equals the subject and the certificate is signed with its own key, so it is
  // self-signed.
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  KeyCertificate made;
  unsigned char* der = nullptr;
  // i2d allocates the buffer when *der is null; der is reset to null after each free so that the
  // next i2d allocates again.
  int n = i2d_X509(cert, &der);
  made.der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  der = nullptr;
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  n = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  made.pkcs8_der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(info);
  der = nullptr;
  n = i2d_X509_NAME(X509_get_subject_name(cert), &der);
  made.subject_der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  der = nullptr;
  // A memory BIO collects the PEM text; BIO_get_mem_data points into the BIO, so the text is
  // copied before BIO_free.
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  made.pem.assign(data, static_cast<size_t>(length));
  BIO_free(bio);
  bio = BIO_new(BIO_s_mem());
  // The private key PEM is written with no cipher and no password.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  length = BIO_get_mem_data(bio, &data);
  made.private_key_pem.assign(data, static_cast<size_t>(length));
  BIO_free(bio);
  X509_free(cert);
  // Components are keyed by their PKCS#11 attribute type, so TokenPutCertificate can append them
  // as they are.
  made.rsa[p11::CKA_MODULUS] = BignumBytes(key, OSSL_PKEY_PARAM_RSA_N);
  made.rsa[p11::CKA_PUBLIC_EXPONENT] = BignumBytes(key, OSSL_PKEY_PARAM_RSA_E);
  made.rsa[p11::CKA_PRIVATE_EXPONENT] = BignumBytes(key, OSSL_PKEY_PARAM_RSA_D);
  made.rsa[p11::CKA_PRIME_1] = BignumBytes(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
  made.rsa[p11::CKA_PRIME_2] = BignumBytes(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
  made.rsa[p11::CKA_EXPONENT_1] = BignumBytes(key, OSSL_PKEY_PARAM_RSA_EXPONENT1);
  made.rsa[p11::CKA_EXPONENT_2] = BignumBytes(key, OSSL_PKEY_PARAM_RSA_EXPONENT2);
  made.rsa[p11::CKA_COEFFICIENT] = BignumBytes(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  return made;
}

// The seal data descriptor's fields in the order the key keeps them, each closed by the
// separator.
inline std::string Descriptor(const std::vector<std::string>& fields) {
  // Every field, the last one included, is followed by the separator; an empty list gives an empty
  // string.
  std::string text;
  for (const std::string& field : fields)
    text += field + crypto::kFieldSeparator;
  return text;
}

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytesTo(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Exposes crypto::PassRecordMarker under a short name for the tests.
inline std::string Marker() {
  return crypto::PassRecordMarker();
}

// One test's world of keys: its own Platform, device folder and token folder.
class KeyWorld {
public:
  // The old values are saved before setenv, so the destructor can put back what the process had.
  KeyWorld() {
    Remember("VEQ_HOME");
    Remember("SOFTHSM2_CONF");
    setenv("VEQ_HOME", platform_.home().c_str(), 1);
    const std::string tokens = platform_.path("tokens");
    std::filesystem::create_directories(tokens);
    const std::string conf = platform_.path("softhsm2.conf");
    // A SoftHSM2 configuration whose file-backed token store is this test's own folder, logging
    // errors only.
    std::ofstream(conf) << "directories.tokendir = " << tokens
                        << "\nobjectstore.backend = file\nlog.level = ERROR\n";
    setenv("SOFTHSM2_CONF", conf.c_str(), 1);
    // Held for the whole test, so the module is not unloaded between the keys' own loads.
    Module();
  }
  // Finalize runs before the module is released, and the environment is restored last.
  ~KeyWorld() {
    // The module re-reads its configuration only after C_Finalize: the next test gets its own.
    if (pkcs11_) {
      if (auto finalize = pkcs11_->Get<p11::C_Finalize_t>("C_Finalize"))
        finalize(nullptr);
    }
    pkcs11_.reset();
    // Only set once Mw has loaded the device library.
    if (mwkey_)
      dlclose(mwkey_);
    // Each remembered variable gets its old value back, or is removed if it was unset at the
    // start.
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  TestPlatform& test_platform() { return platform_; }
  crypto::CryptoLibrary& crypto() { return crypto_; }

  // --- MWKey -------------------------------------------------------------------------------
  // A device with the PIN and the key id; returns its number.
  int MakeMwkeyDevice(int device, const std::string& key_id, const std::string& pin) {
    // Mw throws if the device library or this export cannot be found.
    auto create = Mw<decltype(&XC_Personalise_CreateDevice)>("XC_Personalise_CreateDevice");
    int created = -1;
    // "87654321" is set as the device's second password; created receives the device number.
    EXPECT_EQ(create(device, "TEST KEY", key_id.c_str(), pin.c_str(), "87654321", 0, &created),
              XC_OK);
    // Stays -1 if the call never wrote a number.
    return created;
  }
  // A connection that presented the PIN; the caller disconnects.
  XC_HANDLE MwkeyConnect(int device, const std::string& pin) {
    XC_HANDLE handle = 0;
    // Connects to the device by number; both calls are only checked with EXPECT, so the handle is
    // returned even after a failure.
    EXPECT_EQ(Mw<decltype(&XC_ConnectEkey)>("XC_ConnectEkey")(device, &handle), XC_OK);
    // Parameter 10 is given the PIN's bytes with an explicit length.
    EXPECT_EQ(Mw<decltype(&XC_SetEkeyParam)>("XC_SetEkeyParam")(
                  handle, 10, reinterpret_cast<const unsigned char*>(pin.data()),
                  static_cast<int>(pin.size()), 0),
              XC_OK);
    return handle;
  }
  void MwkeyPutCertificate(int device, const std::string& pin, const KeyCertificate& certificate,
                           bool with_private_key, int key_spec = 2) {
    XC_HANDLE handle = MwkeyConnect(device, pin);
    int used = -1;
    auto put = Mw<decltype(&XC_Personalise_PutCertificate)>("XC_Personalise_PutCertificate");
    // Container -1 and key_spec are passed as given; without a private key, a null pointer and
    // zero length go in its place.
    EXPECT_EQ(put(handle, -1, key_spec, Bytes(certificate.der),
                  static_cast<int>(certificate.der.size()),
                  with_private_key ? Bytes(certificate.pkcs8_der) : nullptr,
                  with_private_key ? static_cast<int>(certificate.pkcs8_der.size()) : 0, &used),
              XC_OK);
    Mw<decltype(&XC_DisconnectEkey)>("XC_DisconnectEkey")(handle);
  }
  // Writes key file `index` as the system reads it: encrypted under the key's file key.
  void MwkeyPutFile(int device, const std::string& pin, const std::string& key_id, int index,
                    const std::string& plain) {
    // Encrypted under KeyFileKey(key_id), so only a key whose id matches can decrypt it.
    WriteMwkeyRaw(device, pin, index, Encrypt(key_id, plain));
  }
  void WriteMwkeyRaw(int device, const std::string& pin, int index, const std::string& stored) {
    XC_HANDLE handle = MwkeyConnect(device, pin);
    auto write = Mw<decltype(&XC_Personalise_WriteUserFile)>("XC_Personalise_WriteUserFile");
    // Files are stored at index + 10, so file 1 lands at 11; TokenPutRaw uses the same offset in
    // its labels.
    EXPECT_EQ(write(handle, index + 10, Bytes(stored), static_cast<int>(stored.size())), XC_OK);
    Mw<decltype(&XC_DisconnectEkey)>("XC_DisconnectEkey")(handle);
  }

  // --- PKCS#11 (SoftHSM2) --------------------------------------------------------------------
  // Initialises a fresh token with the label and user PIN; returns its slot and key id.
  std::pair<p11::CK_SLOT_ID, std::string> MakeToken(const std::string& label,
                                                    const std::string& pin) {
    Pkcs11& m = Module();
    // The return value is ignored, so calling again while already initialised does no harm here.
    m.Get<p11::C_Initialize_t>("C_Initialize")(nullptr);
    auto slot_list = m.Get<p11::C_GetSlotList_t>("C_GetSlotList");
    auto token_info = m.Get<p11::C_GetTokenInfo_t>("C_GetTokenInfo");
    p11::CK_ULONG count = 0;
    // The usual PKCS#11 two-call pattern: the first call gets the count, the second fills the
    // vector.
    slot_list(p11::CK_FALSE, nullptr, &count);
    std::vector<p11::CK_SLOT_ID> slots(count);
    slot_list(p11::CK_FALSE, slots.data(), &count);
    p11::CK_SLOT_ID free_slot = 0;
    for (p11::CK_SLOT_ID slot : slots) {
      p11::CK_TOKEN_INFO info{};
      // The last uninitialised slot in list order wins; if there is none, free_slot stays 0.
      if (token_info(slot, &info) == p11::CKR_OK && !(info.flags & p11::CKF_TOKEN_INITIALIZED))
        free_slot = slot;
    }
    std::string padded = label;
    // C_InitToken takes a 32-byte label padded with spaces, and the lookup below compares against
    // this same padded text.
    padded.resize(32, ' ');
    std::string so_pin = "87654321";
    EXPECT_EQ(
        m.Get<p11::C_InitToken_t>("C_InitToken")(free_slot, U(so_pin), so_pin.size(), U(padded)),
        p11::CKR_OK);
    // SoftHSM2 gives an initialised token a slot number of its own, which every process sees
    // once the module enumerates again: find it by its label.
    m.Get<p11::C_Finalize_t>("C_Finalize")(nullptr);
    m.Get<p11::C_Initialize_t>("C_Initialize")(nullptr);
    count = 0;
    slot_list(p11::CK_TRUE, nullptr, &count);
    slots.assign(count, 0);
    slot_list(p11::CK_TRUE, slots.data(), &count);
    p11::CK_SLOT_ID slot = 0;
    std::string key_id;
    for (p11::CK_SLOT_ID candidate : slots) {
      p11::CK_TOKEN_INFO info{};
      token_info(candidate, &info);
      // Matches the full 32-byte label and takes the first 16 serial bytes as the key id; with no
      // match, slot stays 0 and key_id empty.
      if (std::string(reinterpret_cast<char*>(info.label), 32) == padded) {
        slot = candidate;
        key_id.assign(reinterpret_cast<char*>(info.serialNumber), 16);
      }
    }
    // Logging in as security officer is needed before C_InitPIN can set the user PIN.
    p11::CK_SESSION_HANDLE session = Session(slot, p11::CKU_SO, so_pin);
    EXPECT_EQ(m.Get<p11::C_InitPIN_t>("C_InitPIN")(session, U(pin), pin.size()), p11::CKR_OK);
    m.Get<p11::C_CloseSession_t>("C_CloseSession")(session);
    return {slot, key_id};
  }

  void TokenPutCertificate(p11::CK_SLOT_ID slot, const std::string& pin,
                           const KeyCertificate& certificate, const std::string& id,
                           bool with_private_key) {
    p11::CK_SESSION_HANDLE session = Session(slot, p11::CKU_USER, pin);
    p11::CK_OBJECT_CLASS cert_class = p11::CKO_CERTIFICATE;
    p11::CK_CERTIFICATE_TYPE cert_type = p11::CKC_X_509;
    p11::CK_BBOOL yes = p11::CK_TRUE, no = p11::CK_FALSE;
    // Local copies, because the attribute entries need non-const pointers to their buffers.
    std::string label = "seal certificate", der = certificate.der, key_id = id;
    std::string subject = certificate.subject_der;
    // The certificate object is public (CKA_PRIVATE false), so it can be found without logging in.
    std::vector<p11::CK_ATTRIBUTE> cert = {
        {p11::CKA_CLASS, &cert_class, sizeof cert_class},
        {p11::CKA_CERTIFICATE_TYPE, &cert_type, sizeof cert_type},
        {p11::CKA_TOKEN, &yes, 1},
        {p11::CKA_PRIVATE, &no, 1},
        {p11::CKA_LABEL, label.data(), label.size()},
        {p11::CKA_ID, key_id.data(), key_id.size()},
        {p11::CKA_SUBJECT, subject.data(), subject.size()},
        {p11::CKA_VALUE, der.data(), der.size()},
    };
    Create(session, cert);
    if (with_private_key) {
      p11::CK_OBJECT_CLASS key_class = p11::CKO_PRIVATE_KEY;
      p11::CK_KEY_TYPE key_type = p11::CKK_RSA;
      // The attribute entries point into this copy, which stays alive until Create has run.
      std::map<p11::CK_ATTRIBUTE_TYPE, std::string> rsa = certificate.rsa;
      std::vector<p11::CK_ATTRIBUTE> key = {
          {p11::CKA_CLASS, &key_class, sizeof key_class},
          {p11::CKA_KEY_TYPE, &key_type, sizeof key_type},
          {p11::CKA_TOKEN, &yes, 1},
          {p11::CKA_PRIVATE, &yes, 1},
          {p11::CKA_SENSITIVE, &yes, 1},
          {p11::CKA_SIGN, &yes, 1},
          {p11::CKA_ID, key_id.data(), key_id.size()},
      };
      // Appends each RSA component under its attribute type.
      for (auto& [type, value] : rsa)
        key.push_back({type, value.data(), value.size()});
      Create(session, key);
    }
    Module().Get<p11::C_CloseSession_t>("C_CloseSession")(session);
  }

  // A private data object labelled with the file number, holding `stored` as it is.
  void TokenPutRaw(p11::CK_SLOT_ID slot, const std::string& pin, int index,
                   const std::string& stored) {
    p11::CK_SESSION_HANDLE session = Session(slot, p11::CKU_USER, pin);
    p11::CK_OBJECT_CLASS data_class = p11::CKO_DATA;
    p11::CK_BBOOL yes = p11::CK_TRUE;
    // The label is index + 10 in decimal text; file 3, for example, becomes "13".
    std::string label = std::to_string(index + 10), value = stored;
    std::vector<p11::CK_ATTRIBUTE> object = {
        {p11::CKA_CLASS, &data_class, sizeof data_class},
        {p11::CKA_TOKEN, &yes, 1},
        {p11::CKA_PRIVATE, &yes, 1},
        {p11::CKA_LABEL, label.data(), label.size()},
        {p11::CKA_VALUE, value.data(), value.size()},
    };
    Create(session, object);
    Module().Get<p11::C_CloseSession_t>("C_CloseSession")(session);
  }
  void TokenPutFile(p11::CK_SLOT_ID slot, const std::string& pin, const std::string& key_id,
                    int index, const std::string& plain) {
    TokenPutRaw(slot, pin, index, Encrypt(key_id, plain));
  }

  std::string Encrypt(const std::string& key_id, const std::string& plain) {
    // value() throws if the crypto library fails, so a broken library stops the test.
    return crypto_.EncryptToText(crypto::KeyFileKey(key_id), plain).value();
  }

private:
  using Pkcs11 = platform::Pkcs11Module;

  static const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
  }
  // const_cast only because the PKCS#11 prototypes take non-const pointers.
  static p11::CK_UTF8CHAR* U(const std::string& text) {
    return reinterpret_cast<p11::CK_UTF8CHAR*>(const_cast<char*>(text.data()));
  }

  void Remember(const char* name) {
    const char* value = std::getenv(name);
    // Stores nullopt for an unset variable, so the destructor removes it instead of setting it to
    // empty.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  // Loads the device library on first use and keeps it open until the destructor; RTLD_LOCAL keeps
  // its symbols out of the global scope.
  template <typename Function> Function Mw(const char* name) {
    if (!mwkey_) {
      const std::string path = platform::ModuleFilePath("xcsp_eclib.dll");
      mwkey_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!mwkey_)
        throw std::runtime_error("cannot load " + path);
    }
    // Throws on a missing export instead of returning a null function.
    auto function = reinterpret_cast<Function>(dlsym(mwkey_, name));
    if (!function)
      throw std::runtime_error(std::string("no ") + name);
    return function;
  }

  // Made on first use; throws with the module's own error if loading failed.
  Pkcs11& Module() {
    if (!pkcs11_)
      pkcs11_ = std::make_unique<Pkcs11>(platform::DefaultPkcs11ModulePath());
    if (!pkcs11_->IsLoaded())
      throw std::runtime_error(pkcs11_->LastError());
    return *pkcs11_;
  }

  // Opens a read-write session and logs in as the given user; failures are only recorded by
  // EXPECT, so a session handle is returned either way.
  p11::CK_SESSION_HANDLE Session(p11::CK_SLOT_ID slot, p11::CK_USER_TYPE user, std::string pin) {
    Pkcs11& m = Module();
    p11::CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(m.Get<p11::C_OpenSession_t>("C_OpenSession")(
                  slot, p11::CKF_RW_SESSION | p11::CKF_SERIAL_SESSION, nullptr, nullptr, &session),
              p11::CKR_OK);
    EXPECT_EQ(m.Get<p11::C_Login_t>("C_Login")(session, user, U(pin), pin.size()), p11::CKR_OK);
    return session;
  }

  void Create(p11::CK_SESSION_HANDLE session, std::vector<p11::CK_ATTRIBUTE>& attributes) {
    p11::CK_OBJECT_HANDLE object = 0;
    // The new object's handle is not needed; a failure is recorded without stopping the test.
    EXPECT_EQ(Module().Get<p11::C_CreateObject_t>("C_CreateObject")(session, attributes.data(),
                                                                    attributes.size(), &object),
              p11::CKR_OK);
  }

  // Each remembered variable with its value at construction, or nullopt if it was unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  TestPlatform platform_;
  // Members are built in declaration order, so platform_ and crypto_ exist before the constructor
  // body sets VEQ_HOME and SOFTHSM2_CONF.
  crypto::CryptoLibrary crypto_;
  // Loaded by the constructor and kept until the destructor, so the keys' own loads never unload
  // the module.
  std::unique_ptr<Pkcs11> pkcs11_;
  void* mwkey_ = nullptr;
};

} // namespace veq::test
