// The MWKey provider: the device library's XC_* functions, looked up by name in the module the
// settings name.
#include "platform/mwkey/xc_api.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/key_providers.h"
#include "src/crypto/key_settings.h"
#include "src/crypto/signing.h"
#include "src/crypto/system_keys.h"
#include "src/resources/key_texts.h"

#include <cstring>
#include <vector>

namespace veq::crypto {

namespace {

namespace kt = resources::keytext;
using resources::KeyText;

// Parameter ids passed to XC_SetEkeyParam and XC_GetEkeyParam: Open sets the PIN and parameter 13
// and reads the others into the shared key state.
constexpr int kPinParameter = 10;
constexpr int kUnknownParameter13 = 13;
constexpr int kKeyIdParameter = 3;
constexpr int kLabelParameter = 1;
constexpr int kStateParameter = 6;
constexpr int kCapacityParameter = 2;
constexpr int kContainerCountParameter = 7;
// Bytes offered to XC_ReadCert for one certificate; ReadCertificate passes it as the in-out length
// on each try.
constexpr int kCertificateBuffer = 10240;
// ReadCertificate tries spec 2 before spec 1, and FindCert keeps whichever one worked so that
// SignDigestInfo signs with the matching key.
constexpr int kSignatureKeySpec = 2;
constexpr int kExchangeKeySpec = 1;

// Loads the module named by the settings and resolves each entry point by name; a missing module
// or symbol leaves that pointer null. The module is freed on destruction, and copying is deleted
// so that it is freed only once.
class MwkeyLibrary {
public:
  MwkeyLibrary() {
    platform::Modules& modules = *platform::Current().modules;
    module_ = modules.Load(MwkeyModulePath());
    // Without the module every pointer stays null, so Complete() is false and Open fails with the
    // cannot-access text.
    if (!module_)
      return;
    get_dev_state = Find<decltype(get_dev_state)>("XC_GetDevState");
    connect = Find<decltype(connect)>("XC_ConnectEkey");
    disconnect = Find<decltype(disconnect)>("XC_DisconnectEkey");
    set_param = Find<decltype(set_param)>("XC_SetEkeyParam");
    get_param = Find<decltype(get_param)>("XC_GetEkeyParam");
    set_container = Find<decltype(set_container)>("XC_SetCurContainer");
    read_cert = Find<decltype(read_cert)>("XC_ReadCert");
    create_user_file = Find<decltype(create_user_file)>("XC_CreateUserFile");
    read_user_file = Find<decltype(read_user_file)>("XC_ReadUserFile");
    // Optional: a library without it keeps its private keys to itself.
    sign_hash = Find<decltype(sign_hash)>("XC_SignHash");
  }
  ~MwkeyLibrary() {
    if (module_)
      platform::Current().modules->Free(module_);
  }
  MwkeyLibrary(const MwkeyLibrary&) = delete;
  MwkeyLibrary& operator=(const MwkeyLibrary&) = delete;

  // sign_hash is not required: without it the provider still opens keys and reads files, and
  // SignDigestInfo declines to sign.
  bool Complete() const {
    return get_dev_state && connect && disconnect && set_param && get_param && set_container &&
           read_cert && create_user_file && read_user_file;
  }

  decltype(&XC_GetDevState) get_dev_state = nullptr;
  decltype(&XC_ConnectEkey) connect = nullptr;
  decltype(&XC_DisconnectEkey) disconnect = nullptr;
  decltype(&XC_SetEkeyParam) set_param = nullptr;
  decltype(&XC_GetEkeyParam) get_param = nullptr;
  decltype(&XC_SetCurContainer) set_container = nullptr;
  decltype(&XC_ReadCert) read_cert = nullptr;
  decltype(&XC_CreateUserFile) create_user_file = nullptr;
  decltype(&XC_ReadUserFile) read_user_file = nullptr;
  decltype(&XC_SignHash) sign_hash = nullptr;

private:
  // Casts the raw symbol address to the exact XC_* pointer type, so the calls below keep their
  // declared signatures.
  template <typename Function> Function Find(const char* name) {
    return reinterpret_cast<Function>(platform::Current().modules->Symbol(module_, name));
  }

  HMODULE module_ = nullptr;
};

// The first four bytes of a parameter buffer as a DWORD in the machine's byte order; memcpy avoids
// an unaligned or aliasing read of the byte array.
DWORD FirstWord(const unsigned char* buffer) {
  DWORD word = 0;
  std::memcpy(&word, buffer, sizeof word);
  return word;
}

// Keeps its results in the shared KeyState (handle, id, label, flags, error, certificate) and its
// own choice of container and key spec. The calls after Open use state_.handle, and FindCert must
// run before SignDigestInfo.
class MwkeyProvider : public KeyProvider {
public:
  MwkeyProvider(KeyState& state, CryptoLibrary& crypto) : state_(state), crypto_(crypto) {}

  int Open(const std::string& password, int device) override {
    // The key facts are reset first, so a failed open leaves none of the previous key's values
    // behind.
    state_.key_id.clear();
    state_.key_label.clear();
    state_.state_text.clear();
    state_.state_flags = 0;
    state_.capacity = 0;
    state_.container_count = 0;
    // PINs shorter than 4 or longer than 16 characters are refused before the library is even
    // loaded.
    if (password.size() < 4 || password.size() > 16)
      return Fail(kt::kMwWrongPassword);
    MwkeyLibrary& library = Library();
    if (!library.Complete())
      return Fail(kt::kMwCannotAccess);
    // The buffer is zeroed, so when the library lists no device its first byte stays NUL, which is
    // reported as key not found.
    char devices[20] = {};
    if (library.get_dev_state(devices, sizeof devices) != 0)
      return Fail(kt::kMwCannotAccess);
    if (devices[0] == '\0')
      return Fail(kt::kMwNotFound);
    XC_HANDLE handle = 0;
    const int connected = library.connect(device, &handle);
    state_.handle = handle;
    if (connected != 0)
      return Fail(kt::kMwCannotAccess);
    // Opening with the pseudo password skips the PIN; it also marks the session, so SignDigestInfo
    // refuses to sign.
    state_.pseudo_opened = password == PseudoPassword();
    if (!state_.pseudo_opened &&
        library.set_param(handle, kPinParameter,
                          reinterpret_cast<const unsigned char*>(password.data()),
                          static_cast<int>(password.size()), 0) != 0)
      return Fail(kt::kMwPinRefused);
    const unsigned char zero = 0;
    // The result of this call is not checked, so a library that rejects it still opens.
    library.set_param(handle, kUnknownParameter13, &zero, 1, 0);

    state_.key_id = ReadTextParameter(kKeyIdParameter);
    state_.key_label = ReadTextParameter(kLabelParameter);
    state_.state_flags = ReadWordParameter(kStateParameter);
    // Each set bit appends its name; for example, flags 0x6 give "EPS_OPEN | EPS_MWEKEY", and
    // flags 0x1 alone give "EPS_BLANK | ".
    if (state_.state_flags & 0x1)
      state_.state_text += "EPS_BLANK | ";
    if (state_.state_flags & 0x2)
      state_.state_text += "EPS_OPEN | ";
    if (state_.state_flags & 0x4)
      state_.state_text += "EPS_MWEKEY";
    state_.capacity = ReadWordParameter(kCapacityParameter);
    state_.container_count = ReadWordParameter(kContainerCountParameter);
    return 1;
  }

  // Disconnects the handle from the last Open; the library and its module stay loaded until the
  // provider is destroyed.
  void Close() override { Library().disconnect(state_.handle); }

  // Uses the container count read at Open. Containers without a readable certificate or without a
  // CN are skipped, and each name ends in CRLF.
  std::string ListCertNames() override {
    std::string names;
    const int count = static_cast<int>(state_.container_count);
    for (int index = 0; index < count; ++index) {
      platform::CertContextPtr certificate = ReadCertificate(index, nullptr);
      if (!certificate)
        continue;
      std::string name = CommonNameOf(certificate->subject);
      if (!name.empty())
        names += name + "\r\n";
    }
    return names;
  }

  std::string FindCert(const std::string& common_name) override {
    unsigned char buffer[20] = {};
    int length = sizeof buffer;
    // Reads the container count again instead of using the one from Open; a failed read or a count
    // of zero or less sets the containers error.
    if (Library().get_param(state_.handle, kContainerCountParameter, buffer, &length, 0) != 0 ||
        static_cast<LONG>(FirstWord(buffer)) <= 0) {
      state_.error = KeyText(kt::kMwContainers);
      return {};
    }
    const int count = static_cast<LONG>(FirstWord(buffer));
    for (int index = 0; index < count; ++index) {
      int key_spec = 0;
      platform::CertContextPtr certificate = ReadCertificate(index, &key_spec);
      // The first container whose certificate's CN equals the name exactly wins, and its index and
      // key spec are kept for signing.
      if (!certificate || CommonNameOf(certificate->subject) != common_name)
        continue;
      state_.certificate = certificate;
      selected_container_ = index;
      selected_key_spec_ = key_spec;
      return certificate->subject;
    }
    state_.error = KeyText(kt::kMwNoCertPrefix) + common_name + KeyText(kt::kNoCertSuffix);
    return {};
  }

  int FileSize(int file_index, DWORD& size) override {
    XC_HANDLE file = 0;
    // The key's user files are addressed as file_index + 10, so kSignatureFile (2) opens file 12;
    // reading with a null buffer asks only for the length.
    if (Library().create_user_file(state_.handle, file_index + 10, 0, 10, &file) != 0)
      return Fail(kt::kMwFileRead);
    int length = 0;
    if (Library().read_user_file(file, nullptr, &length) != 0)
      return Fail(kt::kMwFileRead);
    size = static_cast<DWORD>(length);
    return 1;
  }

  std::optional<std::string> ReadFile(int file_index, bool to_path) override {
    XC_HANDLE file = 0;
    if (Library().create_user_file(state_.handle, file_index + 10, 0, 10, &file) != 0) {
      // to_path only chooses which text a failed open reports.
      Fail(to_path ? kt::kMwFileAccess : kt::kMwFileRead);
      return std::nullopt;
    }
    int length = 0;
    // The first call, with a null buffer, gets the length; the second fills a buffer of that size.
    if (Library().read_user_file(file, nullptr, &length) != 0 || length < 0) {
      Fail(kt::kMwFileRead);
      return std::nullopt;
    }
    // One extra zero byte lies past the content, but only `length` bytes go to decryption.
    std::vector<unsigned char> content(static_cast<size_t>(length) + 1, 0);
    if (Library().read_user_file(file, content.data(), &length) != 0) {
      Fail(kt::kMwFileRead);
      return std::nullopt;
    }
    // The file is decrypted under a key built from the key id read at Open, and it is returned
    // only if it decrypts.
    std::optional<std::string> plain = crypto_.DecryptText(
        KeyFileKey(state_.key_id),
        std::string(reinterpret_cast<const char*>(content.data()), static_cast<size_t>(length)));
    if (!plain) {
      Fail(kt::kMwDecrypt);
      return std::nullopt;
    }
    return plain;
  }

  std::string WriteFileFailed() override { return KeyText(kt::kMwWriteFile); }
  std::string NotOpen() override { return KeyText(kt::kMwNotOpen); }

  std::optional<std::string> SignDigestInfo(const std::string& digest_info) override {
    MwkeyLibrary& library = Library();
    // Declines when the library lacks XC_SignHash, when FindCert has selected no container, or
    // when the key was opened with the pseudo password.
    if (!library.sign_hash || selected_container_ < 0 || state_.pseudo_opened)
      return std::nullopt;
    XC_HANDLE container = 0;
    if (library.set_container(state_.handle, selected_container_, &container) != 0)
      return std::nullopt;
    // Starts with 2048 bytes. If the first call fails and reports a larger length, it retries once
    // with a buffer of that size.
    std::vector<unsigned char> signature(2048, 0);
    int length = static_cast<int>(signature.size());
    const auto* input = reinterpret_cast<const unsigned char*>(digest_info.data());
    const int input_length = static_cast<int>(digest_info.size());
    int result = library.sign_hash(container, selected_key_spec_, input, input_length,
                                   signature.data(), &length);
    if (result != 0 && length > static_cast<int>(signature.size())) {
      signature.assign(static_cast<size_t>(length), 0);
      result = library.sign_hash(container, selected_key_spec_, input, input_length,
                                 signature.data(), &length);
    }
    // A zero or negative length counts as a failure, even when the call returned 0.
    if (result != 0 || length <= 0)
      return std::nullopt;
    return std::string(reinterpret_cast<const char*>(signature.data()),
                       static_cast<size_t>(length));
  }

private:
  // Created on first use, so the module is loaded only when a key operation needs it, and then
  // kept for the provider's lifetime.
  MwkeyLibrary& Library() {
    if (!library_)
      library_ = std::make_unique<MwkeyLibrary>();
    return *library_;
  }

  // Stores the key text as the error and returns 0, so failing paths can return it directly.
  int Fail(const char* text) {
    state_.error = KeyText(text);
    return 0;
  }

  // Offers 200 bytes inside a zeroed 201-byte buffer, so the text always ends in a NUL and is cut
  // at the first one.
  std::string ReadTextParameter(int id) {
    unsigned char buffer[201] = {};
    int length = 200;
    Library().get_param(state_.handle, id, buffer, &length, 0);
    return std::string(reinterpret_cast<const char*>(buffer));
  }

  // Only the first four bytes are used, and since the buffer is zeroed, bytes the library does not
  // write read as 0.
  DWORD ReadWordParameter(int id) {
    unsigned char buffer[200] = {};
    int length = 200;
    Library().get_param(state_.handle, id, buffer, &length, 0);
    return FirstWord(buffer);
  }

  // The certificate of container `index` under key spec 2, else 1; nullptr when neither.
  platform::CertContextPtr ReadCertificate(int index, int* key_spec) {
    MwkeyLibrary& library = Library();
    XC_HANDLE container = 0;
    if (library.set_container(state_.handle, index, &container) != 0)
      return nullptr;
    // Both tries share this buffer; `length` is reset before each try because the call overwrites
    // it.
    std::vector<unsigned char> buffer(kCertificateBuffer, 0);
    for (int spec : {kSignatureKeySpec, kExchangeKeySpec}) {
      int length = kCertificateBuffer;
      if (library.read_cert(container, buffer.data(), &length, spec) != 0)
        continue;
      if (key_spec)
        *key_spec = spec;
      // Only the `length` bytes actually read are handed to the platform to build the certificate
      // context.
      return platform::Current().certs->CreateCertificateContext(
          platform::kCertMessageEncoding,
          std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(length)));
    }
    return nullptr;
  }

  KeyState& state_;
  CryptoLibrary& crypto_;
  std::unique_ptr<MwkeyLibrary> library_;
  // Stays -1 until FindCert selects a container, and SignDigestInfo refuses to sign while it is
  // -1.
  int selected_container_ = -1;
  int selected_key_spec_ = kSignatureKeySpec;
};

} // namespace

// The provider keeps references to state and crypto, so both must outlive it.
std::unique_ptr<KeyProvider> MakeMwkeyProvider(KeyState& state, CryptoLibrary& crypto) {
  return std::make_unique<MwkeyProvider>(state, crypto);
}

} // namespace veq::crypto
