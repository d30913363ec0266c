// What the tests of the issuing side need around them: a SoftHSM2 token folder of their own, a
// VEQ_HOME the device library sees, and readers that look at an issued key the way the seal
// system does (the MWKey library's XC_* calls; PKCS#11 directly), independent of the issuer.
#pragma once

#include "host/keys/key_issuer.h"
#include "platform/mwkey/mwkey_admin.h"
#include "platform/pkcs11/pkcs11_module.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "src/crypto/crypto_library.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace veq::test {

// Sets an environment variable for the object's life.
class ScopedEnvironment {
public:
  // Only the name pointer is kept, so the name must outlive the object; the callers pass string
  // literals. previous_ tells "unset" apart from "set to empty", so the destructor either restores
  // the old value or unsets the variable.
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name))
      previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (previous_)
      setenv(name_, previous_->c_str(), 1);
    else
      unsetenv(name_);
  }
  // Copying is deleted so two objects never restore the same variable twice.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  const char* name_;
  std::optional<std::string> previous_;
};

// A SoftHSM2 configuration whose tokens live in `folder`/tokens.
inline std::string WriteSoftHsmConfig(const std::string& folder) {
  // The token folder is created before the configuration names it. The returned path is the value
  // for SOFTHSM2_CONF.
  std::filesystem::create_directories(folder + "/tokens");
  const std::string path = folder + "/softhsm2.conf";
  std::ofstream(path) << "directories.tokendir = " << folder << "/tokens\n"
                      << "objectstore.backend = file\nlog.level = ERROR\n";
  return path;
}

inline std::string Decrypt(const std::string& key_id, const std::string& text) {
  // The key is derived from the key id with the issuer's own KeyIssuer::FileKey, so readers
  // decrypt the way issued files were encrypted. Any failure gives "<not readable>".
  crypto::CryptoLibrary library;
  return library.DecryptText(keys::KeyIssuer::FileKey(key_id), text).value_or("<not readable>");
}

// A key file read as the MWKey provider reads it: connect, PIN, user file index + 10.
class XcReader {
public:
  XcReader() {
    platform::Modules& modules = *platform::Current().modules;
    // A failed load is recorded as a test failure and the message comes from the module loader.
    // Each function below is looked up by name and cast to the declared type of its XC_ call.
    module_ = modules.Load(platform::ModuleFilePath("xcsp_eclib.dll"));
    EXPECT_NE(module_, nullptr) << modules.LastError();
    auto get = [&](const char* name) { return modules.Symbol(module_, name); };
    connect = reinterpret_cast<decltype(connect)>(get("XC_ConnectEkey"));
    disconnect = reinterpret_cast<decltype(disconnect)>(get("XC_DisconnectEkey"));
    set_param = reinterpret_cast<decltype(set_param)>(get("XC_SetEkeyParam"));
    get_param = reinterpret_cast<decltype(get_param)>(get("XC_GetEkeyParam"));
    set_container = reinterpret_cast<decltype(set_container)>(get("XC_SetCurContainer"));
    read_cert = reinterpret_cast<decltype(read_cert)>(get("XC_ReadCert"));
    open_file = reinterpret_cast<decltype(open_file)>(get("XC_CreateUserFile"));
    read_file = reinterpret_cast<decltype(read_file)>(get("XC_ReadUserFile"));
    sign = reinterpret_cast<decltype(sign)>(get("XC_SignHash"));
  }
  ~XcReader() {
    // Disconnects only when Open connected a device, then frees the library.
    if (key_)
      disconnect(key_);
    if (module_)
      platform::Current().modules->Free(module_);
  }

  // Connects device `device` and presents `pin` (none: the certificate-listing path).
  int Open(int device, const std::string& pin) {
    // A nonzero result from connecting is returned as the error. An empty PIN stops after
    // connecting and returns XC_OK. Otherwise the result is that of presenting the PIN as
    // parameter 10.
    if (int r = connect(device, &key_))
      return r;
    if (pin.empty())
      return XC_OK;
    return set_param(key_, 10, reinterpret_cast<const unsigned char*>(pin.data()),
                     static_cast<int>(pin.size()), 0);
  }
  std::string KeyId() {
    // The buffer is zeroed and one byte longer than the length passed, so the text always ends
    // with a zero byte. If the call fails, the result is an empty string.
    unsigned char buffer[201] = {};
    int length = 200;
    get_param(key_, 3, buffer, &length, 0);
    return reinterpret_cast<char*>(buffer);
  }
  // The stored text of key file `index`; nullopt when it cannot be opened.
  std::optional<std::string> StoredFile(int index) {
    XC_HANDLE file = 0;
    int size = 0;
    // Read in two passes. The first, with a null buffer, gets the size; the second fills a string
    // of that size. Index 0 opens user file 10. Any nonzero result gives nullopt.
    if (open_file(key_, index + 10, 0, 10, &file) || read_file(file, nullptr, &size))
      return std::nullopt;
    std::string data(static_cast<std::size_t>(size), '\0');
    if (read_file(file, reinterpret_cast<unsigned char*>(data.data()), &size))
      return std::nullopt;
    return data;
  }
  std::string Certificate(int container, int key_spec) {
    XC_HANDLE handle = 0;
    // The output is read into a 10240-byte buffer and cut to the returned length. Any failure
    // gives an empty string.
    std::string data(10240, '\0');
    int length = 10240;
    if (set_container(key_, container, &handle) ||
        read_cert(handle, reinterpret_cast<unsigned char*>(data.data()), &length, key_spec))
      return {};
    data.resize(static_cast<std::size_t>(length));
    return data;
  }
  std::string Sign(int container, const std::string& digest_info) {
    XC_HANDLE handle = 0;
    // The signature goes into a 1024-byte buffer, cut to the returned length. Any failure gives an
    // empty string.
    std::string signature(1024, '\0');
    int length = 1024;
    if (set_container(key_, container, &handle) ||
        sign(handle, 2, reinterpret_cast<const unsigned char*>(digest_info.data()),
             static_cast<int>(digest_info.size()),
             reinterpret_cast<unsigned char*>(signature.data()), &length))
      return {};
    signature.resize(static_cast<std::size_t>(length));
    return signature;
  }

  decltype(&::XC_ConnectEkey) connect = nullptr;
  decltype(&::XC_DisconnectEkey) disconnect = nullptr;
  decltype(&::XC_SetEkeyParam) set_param = nullptr;
  decltype(&::XC_GetEkeyParam) get_param = nullptr;
  decltype(&::XC_SetCurContainer) set_container = nullptr;
  decltype(&::XC_ReadCert) read_cert = nullptr;
  decltype(&::XC_CreateUserFile) open_file = nullptr;
  decltype(&::XC_ReadUserFile) read_file = nullptr;
  decltype(&::XC_SignHash) sign = nullptr;

private:
  HMODULE module_ = nullptr;
  XC_HANDLE key_ = 0;
};

// A token read with PKCS#11 calls of its own (the module started and stopped by the reader).
class Pkcs11Reader {
public:
  // C_Initialize runs when the reader is built and C_Finalize when it is destroyed, on the module
  // at the platform's default path.
  Pkcs11Reader() : module_(platform::DefaultPkcs11ModulePath()) {
    using namespace platform::pkcs11;
    EXPECT_TRUE(module_.IsLoaded()) << module_.LastError();
    EXPECT_EQ(module_.Get<C_Initialize_t>("C_Initialize")(nullptr), CKR_OK);
  }
  ~Pkcs11Reader() {
    using namespace platform::pkcs11;
    if (session_)
      module_.Get<C_CloseSession_t>("C_CloseSession")(session_);
    module_.Get<C_Finalize_t>("C_Finalize")(nullptr);
  }

  // Each call looks the function up again by name.
  template <typename F> F Fn(const char* name) { return module_.Get<F>(name); }

  std::vector<platform::pkcs11::CK_SLOT_ID> Slots() {
    using namespace platform::pkcs11;
    CK_ULONG count = 0;
    // The usual two-call pattern: a null buffer returns the count, then the list is filled.
    // CK_TRUE limits the list to slots holding a token. resize keeps only what the second call
    // reported.
    Fn<C_GetSlotList_t>("C_GetSlotList")(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    Fn<C_GetSlotList_t>("C_GetSlotList")(CK_TRUE, slots.data(), &count);
    slots.resize(count);
    return slots;
  }

  platform::pkcs11::CK_TOKEN_INFO TokenInfo(platform::pkcs11::CK_SLOT_ID slot) {
    platform::pkcs11::CK_TOKEN_INFO info{};
    // Zero is CKR_OK.
    EXPECT_EQ(Fn<platform::pkcs11::C_GetTokenInfo_t>("C_GetTokenInfo")(slot, &info), 0u);
    return info;
  }

  // A session on `slot`, logged in with `pin` unless it is empty. The login's result.
  platform::pkcs11::CK_RV Open(platform::pkcs11::CK_SLOT_ID slot, const std::string& pin) {
    using namespace platform::pkcs11;
    CK_RV rv =
        Fn<C_OpenSession_t>("C_OpenSession")(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session_);
    if (rv != CKR_OK || pin.empty())
      return rv;
    std::string p = pin;
    return Fn<C_Login_t>("C_Login")(session_, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(p.data()),
                                    p.size());
  }

  std::vector<platform::pkcs11::CK_OBJECT_HANDLE>
  Find(std::vector<platform::pkcs11::CK_ATTRIBUTE> match) {
    using namespace platform::pkcs11;
    std::vector<CK_OBJECT_HANDLE> found;
    // match is taken by value, so the attribute array stays alive for the whole search. Handles
    // are fetched one at a time until none is left or a call fails. The search is always
    // finalised, so a later Find can start a new one.
    Fn<C_FindObjectsInit_t>("C_FindObjectsInit")(session_, match.data(), match.size());
    CK_OBJECT_HANDLE object = 0;
    CK_ULONG n = 0;
    while (Fn<C_FindObjects_t>("C_FindObjects")(session_, &object, 1, &n) == CKR_OK && n == 1)
      found.push_back(object);
    Fn<C_FindObjectsFinal_t>("C_FindObjectsFinal")(session_);
    return found;
  }

  std::vector<platform::pkcs11::CK_OBJECT_HANDLE> FindClass(platform::pkcs11::CK_OBJECT_CLASS c) {
    // Points at the parameter c, which lives until Find returns.
    return Find({{platform::pkcs11::CKA_CLASS, &c, sizeof c}});
  }

  std::vector<platform::pkcs11::CK_OBJECT_HANDLE> FindData(const std::string& label) {
    using namespace platform::pkcs11;
    CK_OBJECT_CLASS data = CKO_DATA;
    // Matches data objects whose label has exactly these bytes. The const_cast is needed because
    // CK_ATTRIBUTE's pValue is not const.
    return Find({{CKA_CLASS, &data, sizeof data},
                 {CKA_LABEL, const_cast<char*>(label.data()), label.size()}});
  }

  std::string Attribute(platform::pkcs11::CK_OBJECT_HANDLE object,
                        platform::pkcs11::CK_ATTRIBUTE_TYPE type) {
    using namespace platform::pkcs11;
    // The first call, with no buffer, gets the length. A failure there gives "<unavailable>";
    // otherwise a second call fills a string of that length.
    CK_ATTRIBUTE a{type, nullptr, 0};
    if (Fn<C_GetAttributeValue_t>("C_GetAttributeValue")(session_, object, &a, 1) != CKR_OK)
      return "<unavailable>";
    std::string value(a.ulValueLen, '\0');
    a.pValue = value.data();
    Fn<C_GetAttributeValue_t>("C_GetAttributeValue")(session_, object, &a, 1);
    return value;
  }

  std::string SignRsaPkcs(platform::pkcs11::CK_OBJECT_HANDLE key, const std::string& data) {
    using namespace platform::pkcs11;
    // CKM_RSA_PKCS signs the input as given, without hashing, so callers pass a finished
    // DigestInfo. The output buffer is 1024 bytes, cut to the returned length.
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    if (Fn<C_SignInit_t>("C_SignInit")(session_, &mechanism, key) != CKR_OK)
      return {};
    std::string in = data, signature(1024, '\0');
    CK_ULONG length = signature.size();
    if (Fn<C_Sign_t>("C_Sign")(session_, reinterpret_cast<CK_BYTE*>(in.data()), in.size(),
                               reinterpret_cast<CK_BYTE*>(signature.data()), &length) != CKR_OK)
      return {};
    signature.resize(length);
    return signature;
  }

private:
  platform::Pkcs11Module module_;
  // Zero means no session is open. The destructor closes a session only when one was opened.
  platform::pkcs11::CK_SESSION_HANDLE session_ = 0;
};

} // namespace veq::test
