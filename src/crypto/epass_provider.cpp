// The ePassKey provider: a PKCS#11 token through the module the settings name, its functions
// looked up by name. Only the first slot with a token counts.
#include "platform/pkcs11/pkcs11_module.h"
#include "platform/platform.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/key_providers.h"
#include "src/crypto/key_settings.h"
#include "src/crypto/signing.h"
#include "src/crypto/system_keys.h"
#include "src/resources/key_texts.h"

#include <vector>

namespace veq::crypto {

namespace {

namespace kt = resources::keytext;
namespace p11 = platform::pkcs11;
using resources::KeyText;
using resources::KeyTextWithCode;

// Loads the module from the path and looks up each entry point by name; a missing one stays
// nullptr. Complete() checks all of them except sign_init and sign, so a module without signing
// can still open the token, list certificates and read files. Signing is checked separately in
// SignDigestInfo.
struct Pkcs11Functions {
  explicit Pkcs11Functions(const std::string& path) : module(path) {
    initialize = module.Get<p11::C_Initialize_t>("C_Initialize");
    get_slot_list = module.Get<p11::C_GetSlotList_t>("C_GetSlotList");
    open_session = module.Get<p11::C_OpenSession_t>("C_OpenSession");
    close_session = module.Get<p11::C_CloseSession_t>("C_CloseSession");
    login = module.Get<p11::C_Login_t>("C_Login");
    logout = module.Get<p11::C_Logout_t>("C_Logout");
    get_token_info = module.Get<p11::C_GetTokenInfo_t>("C_GetTokenInfo");
    find_init = module.Get<p11::C_FindObjectsInit_t>("C_FindObjectsInit");
    find = module.Get<p11::C_FindObjects_t>("C_FindObjects");
    find_final = module.Get<p11::C_FindObjectsFinal_t>("C_FindObjectsFinal");
    get_attributes = module.Get<p11::C_GetAttributeValue_t>("C_GetAttributeValue");
    sign_init = module.Get<p11::C_SignInit_t>("C_SignInit");
    sign = module.Get<p11::C_Sign_t>("C_Sign");
  }

  bool Complete() const {
    return initialize && get_slot_list && open_session && close_session && login && logout &&
           get_token_info && find_init && find && find_final && get_attributes;
  }

  platform::Pkcs11Module module;
  p11::C_Initialize_t initialize = nullptr;
  p11::C_GetSlotList_t get_slot_list = nullptr;
  p11::C_OpenSession_t open_session = nullptr;
  p11::C_CloseSession_t close_session = nullptr;
  p11::C_Login_t login = nullptr;
  p11::C_Logout_t logout = nullptr;
  p11::C_GetTokenInfo_t get_token_info = nullptr;
  p11::C_FindObjectsInit_t find_init = nullptr;
  p11::C_FindObjects_t find = nullptr;
  p11::C_FindObjectsFinal_t find_final = nullptr;
  p11::C_GetAttributeValue_t get_attributes = nullptr;
  p11::C_SignInit_t sign_init = nullptr;
  p11::C_Sign_t sign = nullptr;
};

// With a null value and length 0, C_GetAttributeValue reports only the length. The walk and the
// file reads use this to size their buffers before a second call.
p11::CK_ATTRIBUTE Attribute(p11::CK_ATTRIBUTE_TYPE type, void* value, p11::CK_ULONG length) {
  return p11::CK_ATTRIBUTE{type, value, length};
}

// A session that is already logged in counts as accepted, so a login that repeats an earlier one
// does not fail the open.
bool PinAccepted(p11::CK_RV result) {
  return result == p11::CKR_OK || result == p11::CKR_USER_ALREADY_LOGGED_IN;
}

class EpassProvider : public KeyProvider {
public:
  // The slot is kept by reference to the owner's optional, so a later set_pkcs11_slot takes effect
  // on the next Open. That optional must outlive this provider.
  EpassProvider(KeyState& state, CryptoLibrary& crypto, const std::optional<unsigned long>& slot)
      : state_(state), crypto_(crypto), chosen_slot_(slot) {}

  int Open(const std::string& password, int /*device*/) override {
    state_.key_id.clear();
    state_.key_label.clear();
    state_.state_text.clear();
    state_.state_flags = 0;
    state_.capacity = 0;
    state_.container_count = 0;
    Pkcs11Functions& p = Functions();
    if (!p.Complete())
      return Fail(KeyText(kt::kEpConnect));
    // The result is ignored, so a module that was already initialized by an earlier Open still
    // goes on to list the slots.
    p.initialize(nullptr);

    p11::CK_ULONG count = 0;
    // First call with a null list gets the count of slots with a token; the second fills the list.
    // The count can drop between the calls, so the resize below trims to what was filled.
    p11::CK_RV result = p.get_slot_list(p11::CK_TRUE, nullptr, &count);
    if (result != p11::CKR_OK)
      return Fail(KeyTextWithCode(kt::kEpRequestData, result));
    if (count == 0)
      return Fail(KeyText(kt::kEpConnect));
    std::vector<p11::CK_SLOT_ID> slots(count);
    result = p.get_slot_list(p11::CK_TRUE, slots.data(), &count);
    if (result != p11::CKR_OK)
      return Fail(KeyTextWithCode(kt::kEpRequestData, result));
    slots.resize(count);
    if (chosen_slot_) {
      // The chosen slot stands alone in the list, so it is "the first slot".
      bool present = false;
      // Example: with slots {3, 5}, choosing 5 leaves {5}, and choosing 7 leaves an empty list,
      // which fails as a connect error.
      for (p11::CK_SLOT_ID slot : slots)
        present = present || slot == *chosen_slot_;
      slots.assign(present ? 1 : 0, *chosen_slot_);
    }
    if (slots.empty())
      return Fail(KeyText(kt::kEpConnect));
    slot_ = slots.front();

    p11::CK_SESSION_HANDLE session = 0;
    result = p.open_session(slot_, p11::CKF_RW_SESSION | p11::CKF_SERIAL_SESSION, nullptr, nullptr,
                            &session);
    // The handle is taken before the result is checked. The session starts at 0, so an open that
    // leaves it untouched keeps the key counted closed.
    state_.handle = static_cast<DWORD>(session);
    if (result != p11::CKR_OK)
      return Fail(KeyTextWithCode(kt::kEpConnectCode, result));
    // session_ is kept only for a session that opened.
    session_ = session;

    // The pseudo-password skips every login, so the session sees only public objects, and
    // SignDigestInfo refuses to sign.
    state_.pseudo_opened = password == PseudoPassword();
    // The ANSI password bytes are passed unchanged as the PIN; the copy gives C_Login the
    // non-const pointer it takes.
    std::vector<p11::CK_UTF8CHAR> pin(password.begin(), password.end());
    if (!state_.pseudo_opened && !PinAccepted(p.login(session_, p11::CKU_USER, pin.data(),
                                                      static_cast<p11::CK_ULONG>(pin.size()))))
      return Fail(KeyText(kt::kEpPinRefused));

    p11::CK_TOKEN_INFO info{};
    if (p.get_token_info(slot_, &info) != p11::CKR_OK)
      return Fail(KeyText(kt::kEpTokenInfo));
    // Serial and label are fixed-width and blank-padded, not zero-terminated, so all 16 and 32
    // bytes are kept, padding included. KeyFileKey is built from this padded id.
    state_.key_id.assign(reinterpret_cast<const char*>(info.serialNumber), 16);
    state_.key_label.assign(reinterpret_cast<const char*>(info.label), 32);
    state_.capacity = static_cast<DWORD>(info.ulTotalPrivateMemory);
    state_.container_count = 8;

    // Logs out and logs in again with the same PIN; a refusal here gets the wrong-password message
    // rather than the PIN-refused one of the first login.
    if (!state_.pseudo_opened) {
      p.logout(session_);
      if (!PinAccepted(
              p.login(session_, p11::CKU_USER, pin.data(), static_cast<p11::CK_ULONG>(pin.size()))))
        return Fail(KeyText(kt::kEpWrongPassword));
    }
    return 1;
  }

  // Only the session ends; the module stays loaded, and state_.handle is left to the caller.
  void Close() override {
    Functions().close_session(session_);
    session_ = 0;
  }

  // The visitor always answers false, so every certificate is seen; those without a common name
  // are left out.
  std::string ListCertNames() override {
    std::string names;
    WalkCertificates([&](const platform::CertContextPtr& certificate, const std::string&) {
      std::string name = CommonNameOf(certificate->subject);
      if (!name.empty())
        names += name + "\r\n";
      return false;
    });
    return names;
  }

  // Takes the first certificate whose subject's common name matches exactly. Its CKA_ID goes to
  // selected_id_, which SignDigestInfo uses to find the private key with the same id. With no
  // match, the earlier selection stays and only the error is set.
  std::string FindCert(const std::string& common_name) override {
    std::string subject;
    WalkCertificates([&](const platform::CertContextPtr& certificate, const std::string& id) {
      if (CommonNameOf(certificate->subject) != common_name)
        return false;
      state_.certificate = certificate;
      selected_id_ = id;
      subject = certificate->subject;
      return true;
    });
    if (subject.empty())
      state_.error = KeyText(kt::kEpNoCertPrefix) + common_name + KeyText(kt::kNoCertSuffix);
    return subject;
  }

  // Asks for the length only, so the size is that of the stored encrypted content, not of the
  // decrypted text.
  int FileSize(int file_index, DWORD& size) override {
    std::optional<std::string> content = Fetch(file_index, false);
    if (!content)
      return 0;
    size = static_cast<DWORD>(content->size());
    return 1;
  }

  std::optional<std::string> ReadFile(int file_index, bool /*to_path*/) override {
    std::optional<std::string> content = Fetch(file_index, true);
    if (!content)
      return std::nullopt;
    // Decrypts under the key derived from this token's serial, so a file copied from a token with
    // another serial fails here.
    std::optional<std::string> plain = crypto_.DecryptText(KeyFileKey(state_.key_id), *content);
    if (!plain)
      Fail(KeyText(kt::kEpDecrypt));
    return plain;
  }

  std::string WriteFileFailed() override { return KeyText(kt::kEpWriteFile); }
  std::string NotOpen() override { return KeyText(kt::kEpNotOpen); }

  // Finds the private key whose CKA_ID equals the selected certificate's and signs with
  // CKM_RSA_PKCS. That mechanism only pads, so the caller must pass a complete DigestInfo.
  std::optional<std::string> SignDigestInfo(const std::string& digest_info) override {
    Pkcs11Functions& p = Functions();
    if (!p.sign_init || !p.sign || state_.pseudo_opened || selected_id_.empty())
      return std::nullopt;
    p11::CK_OBJECT_CLASS key_class = p11::CKO_PRIVATE_KEY;
    // A copy, because CK_ATTRIBUTE takes a non-const pointer.
    std::string id = selected_id_;
    p11::CK_ATTRIBUTE search[] = {
        Attribute(p11::CKA_CLASS, &key_class, sizeof key_class),
        Attribute(p11::CKA_ID, id.data(), static_cast<p11::CK_ULONG>(id.size())),
    };
    if (p.find_init(session_, search, 2) != p11::CKR_OK)
      return std::nullopt;
    p11::CK_OBJECT_HANDLE key = 0;
    p11::CK_ULONG found = 0;
    const p11::CK_RV result = p.find(session_, &key, 1, &found);
    // The search ends before the result is checked, so no find operation stays active on the
    // session for the next search.
    p.find_final(session_);
    if (result != p11::CKR_OK || found != 1)
      return std::nullopt;

    p11::CK_MECHANISM mechanism{p11::CKM_RSA_PKCS, nullptr, 0};
    if (p.sign_init(session_, &mechanism, key) != p11::CKR_OK)
      return std::nullopt;
    std::vector<p11::CK_BYTE> input(digest_info.begin(), digest_info.end());
    p11::CK_ULONG length = 0;
    // The null output asks for the signature length, for example 256 bytes for a 2048-bit key. The
    // second call produces the signature and may lower the length.
    if (p.sign(session_, input.data(), input.size(), nullptr, &length) != p11::CKR_OK ||
        length == 0)
      return std::nullopt;
    std::vector<p11::CK_BYTE> signature(length);
    if (p.sign(session_, input.data(), input.size(), signature.data(), &length) != p11::CKR_OK)
      return std::nullopt;
    return std::string(reinterpret_cast<const char*>(signature.data()), length);
  }

private:
  // The module path is read from the settings at first use only; later changes to the setting do
  // not reach this provider.
  Pkcs11Functions& Functions() {
    if (!functions_)
      functions_ = std::make_unique<Pkcs11Functions>(Pkcs11ModulePath());
    return *functions_;
  }

  // Returns 0 so the int methods can return Fail(...) directly; the optional-returning ones call
  // it as a statement.
  int Fail(std::string message) {
    state_.error = std::move(message);
    return 0;
  }

  // Calls `visit` with every certificate object on the token and its CKA_ID, until it
  // answers true.
  template <typename Visit> void WalkCertificates(Visit visit) {
    // Searches for certificate objects stored on the token. Each object is read twice: once for
    // lengths, then into buffers of those sizes. An error on either read ends the whole walk, not
    // just that object.
    Pkcs11Functions& p = Functions();
    p11::CK_OBJECT_CLASS certificate_class = p11::CKO_CERTIFICATE;
    p11::CK_BBOOL on_token = p11::CK_TRUE;
    p11::CK_ATTRIBUTE search[] = {
        Attribute(p11::CKA_CLASS, &certificate_class, sizeof certificate_class),
        Attribute(p11::CKA_TOKEN, &on_token, sizeof on_token),
    };
    if (p.find_init(session_, search, 2) != p11::CKR_OK)
      return;
    for (;;) {
      p11::CK_OBJECT_HANDLE object = 0;
      p11::CK_ULONG found = 0;
      if (p.find(session_, &object, 1, &found) != p11::CKR_OK || found != 1)
        break;
      const p11::CK_ATTRIBUTE_TYPE types[] = {p11::CKA_CLASS, p11::CKA_CERTIFICATE_TYPE,
                                              p11::CKA_LABEL, p11::CKA_SUBJECT,
                                              p11::CKA_ID,    p11::CKA_VALUE};
      p11::CK_ATTRIBUTE attributes[6];
      for (int i = 0; i < 6; ++i)
        attributes[i] = Attribute(types[i], nullptr, 0);
      if (p.get_attributes(session_, object, attributes, 6) != p11::CKR_OK)
        break;
      // Label, subject and id get one byte more, for a terminating zero.
      std::vector<std::vector<p11::CK_BYTE>> buffers(6);
      for (int i = 0; i < 6; ++i) {
        const bool text = i == 2 || i == 3 || i == 4;
        // For example, a label of 8 bytes gets a 10-byte buffer and a value of 900 bytes gets 901,
        // all zero-filled.
        buffers[i].assign(attributes[i].ulValueLen + (text ? 1 : 0) + 1, 0);
        attributes[i].pValue = buffers[i].data();
      }
      if (p.get_attributes(session_, object, attributes, 6) != p11::CKR_OK)
        break;
      // Value and id take the reported length, so the extra zero bytes are not part of them; the
      // id may hold any bytes.
      std::string value(reinterpret_cast<const char*>(buffers[5].data()), attributes[5].ulValueLen);
      std::string id(reinterpret_cast<const char*>(buffers[4].data()), attributes[4].ulValueLen);
      // A value that does not parse yields no context, and that object is skipped without stopping
      // the walk.
      platform::CertContextPtr certificate = platform::Current().certs->CreateCertificateContext(
          platform::kCertMessageEncoding, value);
      if (certificate && visit(certificate, id))
        break;
    }
    p.find_final(session_);
  }

  // The stored (encrypted) content of key file `file_index`; with `value` false only its
  // length is asked for, and the content is that many zero bytes.
  std::optional<std::string> Fetch(int file_index, bool value) {
    Pkcs11Functions& p = Functions();
    p11::CK_OBJECT_CLASS data_class = p11::CKO_DATA;
    // Key files are data objects labelled with the decimal index plus 10: file 0 is "10", file 3
    // is "13".
    std::string label = text::FormatInt(file_index + 10);
    p11::CK_ATTRIBUTE search[] = {
        Attribute(p11::CKA_CLASS, &data_class, sizeof data_class),
        Attribute(p11::CKA_LABEL, label.data(), static_cast<p11::CK_ULONG>(label.size())),
    };
    p11::CK_RV result = p.find_init(session_, search, 2);
    if (result != p11::CKR_OK) {
      Fail(KeyTextWithCode(kt::kEpFileAccess, result));
      return std::nullopt;
    }
    // The search has begun here, so find_final runs on every path through FetchFound.
    std::optional<std::string> content = FetchFound(value);
    p.find_final(session_);
    return content;
  }

  // Only the first object the module returns is used, so of two objects with the same label the
  // other is never read.
  std::optional<std::string> FetchFound(bool value) {
    Pkcs11Functions& p = Functions();
    p11::CK_OBJECT_HANDLE object = 0;
    p11::CK_ULONG found = 0;
    p11::CK_RV result = p.find(session_, &object, 1, &found);
    if (result != p11::CKR_OK) {
      Fail(KeyTextWithCode(kt::kEpFileRead, result));
      return std::nullopt;
    }
    if (found == 0) {
      Fail(KeyText(kt::kEpNoFile));
      return std::nullopt;
    }
    p11::CK_OBJECT_CLASS object_class = p11::CKO_DATA;
    // Two bytes hold labels "10" to "99"; class, token and private are read into their fixed-size
    // variables.
    char label[3] = {};
    p11::CK_BBOOL on_token = p11::CK_TRUE;
    p11::CK_BBOOL is_private = p11::CK_TRUE;
    p11::CK_ATTRIBUTE attributes[] = {
        Attribute(p11::CKA_CLASS, &object_class, sizeof object_class),
        Attribute(p11::CKA_LABEL, label, 2),
        Attribute(p11::CKA_TOKEN, &on_token, sizeof on_token),
        Attribute(p11::CKA_PRIVATE, &is_private, sizeof is_private),
        Attribute(p11::CKA_VALUE, nullptr, 0),
    };
    // With the value pointer null, this call returns the other attributes and only the length of
    // the value.
    result = p.get_attributes(session_, object, attributes, 5);
    if (result != p11::CKR_OK) {
      Fail(KeyTextWithCode(kt::kEpFileRead, result));
      return std::nullopt;
    }
    const p11::CK_ULONG size = attributes[4].ulValueLen;
    std::string content(size, '\0');
    // Callers that asked for the length, and empty objects, get that many zero bytes without a
    // second read.
    if (!value || size == 0)
      return content;
    std::vector<p11::CK_BYTE> buffer(size + 1, 0);
    attributes[4].pValue = buffer.data();
    result = p.get_attributes(session_, object, attributes, 5);
    if (result != p11::CKR_OK) {
      Fail(KeyTextWithCode(kt::kEpFileRead, result));
      return std::nullopt;
    }
    // The buffer has one extra zero byte; the content takes only the reported length.
    content.assign(reinterpret_cast<const char*>(buffer.data()), attributes[4].ulValueLen);
    return content;
  }

  KeyState& state_;
  CryptoLibrary& crypto_;
  const std::optional<unsigned long>& chosen_slot_;
  std::unique_ptr<Pkcs11Functions> functions_;
  p11::CK_SLOT_ID slot_ = 0;
  p11::CK_SESSION_HANDLE session_ = 0;
  // Empty until FindCert matches; it is not cleared by Open or Close, so a selection carries over
  // a reopen.
  std::string selected_id_;
};

} // namespace

std::unique_ptr<KeyProvider> MakeEpassProvider(KeyState& state, CryptoLibrary& crypto,
                                               const std::optional<unsigned long>& slot) {
  return std::make_unique<EpassProvider>(state, crypto, slot);
}

} // namespace veq::crypto
