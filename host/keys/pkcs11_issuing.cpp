/*
 * Reads and personalises PKCS#11 tokens through a module whose entry points are resolved by name
 * into a Functions table. Pkcs11Issuing owns the module, initialises it once and hands the table
 * to list, initialise and open tokens. Open logs in on a read-write session and wraps it in a
 * Pkcs11Key, which then owns that session, logs out and closes it when destroyed. Every call that
 * can fail records its reason in the object's own error text and returns false, so callers read
 * LastError() on the object that failed. Pkcs11Key keeps a copy of the table, so the module must
 * stay loaded while any key lives.
 */
#include "host/keys/pkcs11_issuing.h"

#include <cstdio>

namespace veq::keys {

using namespace platform::pkcs11;

// Each member is filled by the constructor's resolve step; the issuing is only marked ready when
// every one resolved, so code behind the ready check calls them without null checks.
struct Pkcs11Issuing::Functions {
  C_Initialize_t initialize = nullptr;
  C_Finalize_t finalize = nullptr;
  C_GetSlotList_t get_slot_list = nullptr;
  C_GetTokenInfo_t get_token_info = nullptr;
  C_InitToken_t init_token = nullptr;
  C_InitPIN_t init_pin = nullptr;
  C_OpenSession_t open_session = nullptr;
  C_CloseSession_t close_session = nullptr;
  C_Login_t login = nullptr;
  C_Logout_t logout = nullptr;
  C_CreateObject_t create_object = nullptr;
  C_DestroyObject_t destroy_object = nullptr;
  C_GetAttributeValue_t get_attribute_value = nullptr;
  C_FindObjectsInit_t find_objects_init = nullptr;
  C_FindObjects_t find_objects = nullptr;
  C_FindObjectsFinal_t find_objects_final = nullptr;
};

namespace {

// Sizes of the blank-padded, unterminated label and serialNumber fields of CK_TOKEN_INFO as the
// PKCS#11 standard fixes them.
constexpr std::size_t kLabelLength = 32;
constexpr std::size_t kSerialLength = 16;
// Key file n is the data object labelled with the decimal text of n + 10.
constexpr int kLabelOffset = 10;
constexpr char kApplication[] = "VEQ ESeal";

// The few codes a person can act on get words; any other value is printed as eight hex digits, so
// rv 0x30 becomes "PKCS#11 error 0x00000030".
std::string CodeText(CK_RV rv) {
  switch (rv) {
  case CKR_PIN_INCORRECT:
    return "wrong PIN";
  case CKR_PIN_LOCKED:
    return "the token's PIN is locked";
  case CKR_PIN_LEN_RANGE:
  case CKR_PIN_INVALID:
    return "the token does not take a PIN of that length or form";
  case CKR_USER_PIN_NOT_INITIALIZED:
    return "the token has no user PIN yet";
  case CKR_SLOT_ID_INVALID:
  case CKR_TOKEN_NOT_PRESENT:
    return "no token in that slot";
  default: {
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lX", rv);
    return std::string("PKCS#11 error ") + code;
  }
  }
}

// CK_ATTRIBUTE takes a non-const pointer; the templates built here are only read by create and
// find calls, so the cast leaves the values untouched.
CK_ATTRIBUTE Attribute(CK_ATTRIBUTE_TYPE type, const void* value, std::size_t length) {
  return CK_ATTRIBUTE{type, const_cast<void*>(value), static_cast<CK_ULONG>(length)};
}

// The string must outlive the attribute, since only its buffer pointer and size are taken.
CK_ATTRIBUTE Attribute(CK_ATTRIBUTE_TYPE type, const std::string& value) {
  return Attribute(type, value.data(), value.size());
}

// Cuts to `length` and fills with blanks, so "Seal" with length 32 gives "Seal" and 28 spaces;
// text longer than 32 bytes is cut off.
std::string Padded(const std::string& text, std::size_t length) {
  std::string out = text.substr(0, length);
  out.resize(length, ' ');
  return out;
}

// A logged-in session on one token, given as an IssuedKey; certificate, private key and key files
// are written as token objects in that session.
class Pkcs11Key : public IssuedKey {
public:
  Pkcs11Key(const Pkcs11Issuing::Functions& p11, CK_SESSION_HANDLE session, std::string key_id)
      : p11_(p11), session_(session), key_id_(std::move(key_id)) {}
  // The session comes logged in from Pkcs11Issuing::Open and is owned here; logout comes before
  // closing it.
  ~Pkcs11Key() override {
    p11_.logout(session_);
    p11_.close_session(session_);
  }

  const std::string& KeyId() const override { return key_id_; }

  // The certificate's public key id ties certificate and private key together as CKA_ID; an
  // unreadable id or subject stops before the token is touched.
  bool PutCertificate(const CertificateMaterial& material) override {
    const std::string id = PublicKeyId(material.certificate_der);
    const std::string subject = SubjectDer(material.certificate_der);
    const std::string label = CommonNameUtf8(material.certificate_der);
    if (id.empty() || subject.empty()) {
      error_ = "the certificate cannot be read";
      return false;
    }
    // What the certificate replaces: whatever carries its id already.
    std::vector<CK_OBJECT_HANDLE> old;
    {
      CK_ATTRIBUTE find[] = {Attribute(CKA_ID, id)};
      if (!Find(find, 1, &old))
        return false;
    }
    // The certificate is stored with CKA_PRIVATE false, so it can be found without logging in, as
    // List does; the private key is private and sensitive.
    const CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE, key_class = CKO_PRIVATE_KEY;
    const CK_CERTIFICATE_TYPE cert_type = CKC_X_509;
    const CK_KEY_TYPE key_type = CKK_RSA;
    const CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    CK_ATTRIBUTE cert[] = {
        Attribute(CKA_CLASS, &cert_class, sizeof cert_class),
        Attribute(CKA_CERTIFICATE_TYPE, &cert_type, sizeof cert_type),
        Attribute(CKA_TOKEN, &yes, 1),
        Attribute(CKA_PRIVATE, &no, 1),
        Attribute(CKA_ID, id),
        Attribute(CKA_LABEL, label),
        Attribute(CKA_SUBJECT, subject),
        Attribute(CKA_VALUE, material.certificate_der),
    };
    std::vector<CK_OBJECT_HANDLE> made;
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    // made collects each object created here, so a failure part way can take back exactly those.
    bool ok = Call(p11_.create_object(session_, cert, std::size(cert), &object),
                   "cannot store the certificate");
    if (ok)
      made.push_back(object);
    // A certificate without a private key stores only the certificate object.
    if (ok && !material.private_key_pkcs8_der.empty()) {
      RsaPrivateNumbers n;
      ok = RsaNumbers(material.private_key_pkcs8_der, &n);
      if (!ok)
        error_ = "the private key is not a usable RSA key";
      CK_ATTRIBUTE key[] = {
          Attribute(CKA_CLASS, &key_class, sizeof key_class),
          Attribute(CKA_KEY_TYPE, &key_type, sizeof key_type),
          Attribute(CKA_TOKEN, &yes, 1),
          Attribute(CKA_PRIVATE, &yes, 1),
          Attribute(CKA_SENSITIVE, &yes, 1),
          Attribute(CKA_SIGN, &yes, 1),
          Attribute(CKA_ID, id),
          Attribute(CKA_LABEL, label),
          Attribute(CKA_SUBJECT, subject),
          Attribute(CKA_MODULUS, n.modulus),
          Attribute(CKA_PUBLIC_EXPONENT, n.public_exponent),
          Attribute(CKA_PRIVATE_EXPONENT, n.private_exponent),
          Attribute(CKA_PRIME_1, n.prime1),
          Attribute(CKA_PRIME_2, n.prime2),
          Attribute(CKA_EXPONENT_1, n.exponent1),
          Attribute(CKA_EXPONENT_2, n.exponent2),
          Attribute(CKA_COEFFICIENT, n.coefficient),
      };
      ok = ok && Call(p11_.create_object(session_, key, std::size(key), &object),
                      "cannot store the private key");
      if (ok)
        made.push_back(object);
    }
    // Either the new pair stands, or the old one stays as it was.
    for (CK_OBJECT_HANDLE handle : ok ? old : made)
      p11_.destroy_object(session_, handle);
    return ok;
  }

  // Index 0 is stored under label "10", index 5 under "15"; any data objects already holding that
  // label are replaced.
  bool WriteFile(int index, const std::string& stored) override {
    const std::string label = std::to_string(index + kLabelOffset);
    std::vector<CK_OBJECT_HANDLE> old;
    if (!FindData(label, &old))
      return false;
    const CK_OBJECT_CLASS data_class = CKO_DATA;
    const CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE data[] = {
        Attribute(CKA_CLASS, &data_class, sizeof data_class),
        Attribute(CKA_TOKEN, &yes, 1),
        Attribute(CKA_PRIVATE, &yes, 1),
        Attribute(CKA_LABEL, label),
        Attribute(CKA_APPLICATION, kApplication, sizeof kApplication - 1),
        Attribute(CKA_VALUE, stored),
    };
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    // The new object first: a failure leaves the old file in place.
    if (!Call(p11_.create_object(session_, data, std::size(data), &object),
              "cannot write key file " + std::to_string(index)))
      return false;
    // Destroy results are ignored here: the new file is already written.
    for (CK_OBJECT_HANDLE handle : old)
      p11_.destroy_object(session_, handle);
    return true;
  }

  // *existed reports whether any object held the label before removal; the first failed destroy
  // stops with false and leaves the rest.
  bool DeleteFile(int index, bool* existed) override {
    std::vector<CK_OBJECT_HANDLE> found;
    if (!FindData(std::to_string(index + kLabelOffset), &found))
      return false;
    *existed = !found.empty();
    for (CK_OBJECT_HANDLE handle : found)
      if (!Call(p11_.destroy_object(session_, handle),
                "cannot remove key file " + std::to_string(index)))
        return false;
    return true;
  }

  // A missing file is success with *present false; with several objects under one label only the
  // first is read.
  bool ReadFile(int index, std::string* stored, bool* present) override {
    *present = false;
    std::vector<CK_OBJECT_HANDLE> found;
    if (!FindData(std::to_string(index + kLabelOffset), &found))
      return false;
    if (found.empty())
      return true;
    // PKCS#11's two-step read: a null pointer asks for the length, the second call fills a buffer
    // of that size.
    CK_ATTRIBUTE value = Attribute(CKA_VALUE, nullptr, 0);
    if (!Call(p11_.get_attribute_value(session_, found[0], &value, 1), "cannot read key file"))
      return false;
    std::string data(value.ulValueLen, '\0');
    value.pValue = data.data();
    if (!Call(p11_.get_attribute_value(session_, found[0], &value, 1), "cannot read key file"))
      return false;
    // Trimmed to the length the second call reports.
    data.resize(value.ulValueLen);
    *stored = std::move(data);
    *present = true;
    return true;
  }

private:
  // Same as the issuing's Call, but records into this key's error text.
  bool Call(CK_RV rv, const std::string& what) {
    if (rv == CKR_OK)
      return true;
    error_ = what + ": " + CodeText(rv);
    return false;
  }

  // Results are appended to *found. The search is always finished with find_objects_final so the
  // session can start another; on a failed batch the result is false and *found may hold part of
  // the matches.
  bool Find(CK_ATTRIBUTE* match, CK_ULONG count, std::vector<CK_OBJECT_HANDLE>* found) {
    if (!Call(p11_.find_objects_init(session_, match, count), "cannot search the token"))
      return false;
    // Handles come 16 at a time until a call returns none.
    CK_OBJECT_HANDLE batch[16];
    CK_ULONG n = 0;
    bool ok = true;
    while ((ok = Call(p11_.find_objects(session_, batch, 16, &n), "cannot search the token")) &&
           n > 0)
      found->insert(found->end(), batch, batch + n);
    p11_.find_objects_final(session_);
    return ok;
  }

  // Key files are data objects matched by class and label only; CKA_APPLICATION is written but not
  // searched on.
  bool FindData(const std::string& label, std::vector<CK_OBJECT_HANDLE>* found) {
    const CK_OBJECT_CLASS data_class = CKO_DATA;
    CK_ATTRIBUTE match[] = {Attribute(CKA_CLASS, &data_class, sizeof data_class),
                            Attribute(CKA_LABEL, label)};
    return Find(match, std::size(match), found);
  }

  // A copy of the function table, not a reference to the issuing's.
  const Pkcs11Issuing::Functions p11_; // valid while the issuing that opened the key lives
  CK_SESSION_HANDLE session_;
  std::string key_id_;
};

} // namespace

// The field is not terminated, so exactly 16 bytes are taken, trailing blanks included.
std::string TokenSerial(const CK_TOKEN_INFO& info) {
  return std::string(reinterpret_cast<const char*>(info.serialNumber), kSerialLength);
}

std::string TokenLabel(const CK_TOKEN_INFO& info) {
  return std::string(reinterpret_cast<const char*>(info.label), kLabelLength);
}

// module_ holds the loaded library; p11_ is filled from it here. A load failure copies the
// module's own error and leaves the object not ready.
Pkcs11Issuing::Pkcs11Issuing(const std::string& module_path)
    : module_(std::make_unique<platform::Pkcs11Module>(module_path)),
      p11_(std::make_unique<Functions>()) {
  if (!module_->IsLoaded()) {
    error_ = module_->LastError();
    return;
  }
  bool all = true;
  // Only the first missing name is reported; resolving goes on so every member is tried.
  auto resolve = [&](auto& function, const char* name) {
    function = module_->Get<std::remove_reference_t<decltype(function)>>(name);
    if (!function && all) {
      all = false;
      error_ = module_path + " has no " + name;
    }
  };
  resolve(p11_->initialize, "C_Initialize");
  resolve(p11_->finalize, "C_Finalize");
  resolve(p11_->get_slot_list, "C_GetSlotList");
  resolve(p11_->get_token_info, "C_GetTokenInfo");
  resolve(p11_->init_token, "C_InitToken");
  resolve(p11_->init_pin, "C_InitPIN");
  resolve(p11_->open_session, "C_OpenSession");
  resolve(p11_->close_session, "C_CloseSession");
  resolve(p11_->login, "C_Login");
  resolve(p11_->logout, "C_Logout");
  resolve(p11_->create_object, "C_CreateObject");
  resolve(p11_->destroy_object, "C_DestroyObject");
  resolve(p11_->get_attribute_value, "C_GetAttributeValue");
  resolve(p11_->find_objects_init, "C_FindObjectsInit");
  resolve(p11_->find_objects, "C_FindObjects");
  resolve(p11_->find_objects_final, "C_FindObjectsFinal");
  if (!all)
    return;
  // Already initialised means another part of the process started the module; this object then
  // neither claims it nor finalises it.
  CK_RV rv = p11_->initialize(nullptr);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    error_ = "cannot start " + module_path + ": " + CodeText(rv);
    return;
  }
  initialised_here_ = rv == CKR_OK;
  ready_ = true;
}

// Finalises only a module this object started, leaving one started elsewhere running.
Pkcs11Issuing::~Pkcs11Issuing() {
  if (initialised_here_)
    p11_->finalize(nullptr);
}

bool Pkcs11Issuing::Call(CK_RV rv, const std::string& what) {
  if (rv == CKR_OK)
    return true;
  error_ = what + ": " + CodeText(rv);
  return false;
}

namespace {

// Two-step listing: count, then fill. The second call may report fewer slots than the first, so
// the vector is resized again. Called with CK_TRUE it lists only slots holding a token.
bool Slots(const Pkcs11Issuing::Functions& p11, CK_BBOOL present, std::vector<CK_SLOT_ID>* out) {
  CK_ULONG count = 0;
  if (p11.get_slot_list(present, nullptr, &count) != CKR_OK)
    return false;
  out->resize(count);
  if (count && p11.get_slot_list(present, out->data(), &count) != CKR_OK)
    return false;
  out->resize(count);
  return true;
}

// Checked from worst to best: flags with both final try and low count give "ready, final PIN try",
// and a locked PIN wins over all.
std::string TokenState(const CK_TOKEN_INFO& info) {
  if (info.flags & CKF_USER_PIN_LOCKED)
    return "locked";
  if (!(info.flags & CKF_USER_PIN_INITIALIZED))
    return "no user PIN";
  if (info.flags & CKF_USER_PIN_FINAL_TRY)
    return "ready, final PIN try";
  if (info.flags & CKF_USER_PIN_COUNT_LOW)
    return "ready, wrong PINs entered";
  return "ready";
}

} // namespace

// Slots whose token info fails or whose token is not initialised are skipped. The certificate
// names come from a session that is not logged in, so only public certificates show; a token whose
// session cannot open is still listed without them.
bool Pkcs11Issuing::List(std::vector<KeySummary>* keys) {
  if (!ready_)
    return false;
  std::vector<CK_SLOT_ID> slots;
  if (!Slots(*p11_, CK_TRUE, &slots)) {
    error_ = "cannot list the slots";
    return false;
  }
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info{};
    if (p11_->get_token_info(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED))
      continue;
    KeySummary summary;
    summary.name = KeyName{KeyKind::kPkcs11, slot};
    summary.key_id = TokenSerial(info);
    summary.label = TokenLabel(info);
    summary.state = TokenState(info);
    CK_SESSION_HANDLE session = 0;
    if (p11_->open_session(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK) {
      const CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
      const CK_BBOOL yes = CK_TRUE;
      CK_ATTRIBUTE match[] = {Attribute(CKA_CLASS, &cert_class, sizeof cert_class),
                              Attribute(CKA_TOKEN, &yes, 1)};
      std::vector<CK_OBJECT_HANDLE> certs;
      if (p11_->find_objects_init(session, match, 2) == CKR_OK) {
        CK_OBJECT_HANDLE object = 0;
        CK_ULONG n = 0;
        // One handle per call; the loop ends when a call returns no handle or fails.
        while (p11_->find_objects(session, &object, 1, &n) == CKR_OK && n == 1)
          certs.push_back(object);
        p11_->find_objects_final(session);
      }
      // Each certificate is read with the two-step length-then-value pattern; one that fails to
      // read is left out of the list.
      for (CK_OBJECT_HANDLE object : certs) {
        CK_ATTRIBUTE value = Attribute(CKA_VALUE, nullptr, 0);
        if (p11_->get_attribute_value(session, object, &value, 1) != CKR_OK)
          continue;
        std::string der(value.ulValueLen, '\0');
        value.pValue = der.data();
        if (p11_->get_attribute_value(session, object, &value, 1) != CKR_OK)
          continue;
        std::string name = CommonNameUtf8(der);
        summary.certificates.push_back(name.empty() ? "(no common name)" : name);
      }
      p11_->close_session(session);
    }
    keys->push_back(std::move(summary));
  }
  return true;
}

// A given slot must hold an uninitialised token; without a slot the first uninitialised token
// found is taken.
bool Pkcs11Issuing::InitToken(std::optional<unsigned long> slot, const std::string& label,
                              const std::string& so_pin, const std::string& pin,
                              unsigned long* slot_out, std::string* key_id) {
  if (!ready_)
    return false;
  if (so_pin.empty()) {
    error_ = "a token needs a security officer PIN (--so-pin)";
    return false;
  }
  std::vector<CK_SLOT_ID> slots;
  if (!Slots(*p11_, CK_TRUE, &slots)) {
    error_ = "cannot list the slots";
    return false;
  }
  std::optional<CK_SLOT_ID> target;
  CK_TOKEN_INFO target_info{};
  for (CK_SLOT_ID s : slots) {
    CK_TOKEN_INFO info{};
    if (p11_->get_token_info(s, &info) != CKR_OK)
      continue;
    const bool initialised = info.flags & CKF_TOKEN_INITIALIZED;
    // With a slot given only that slot can become the target; without one the first uninitialised
    // token wins and later ones are ignored.
    if (!target && !initialised && (!slot || *slot == s)) {
      target = s;
      target_info = info;
    }
    // A token already issued is never wiped by accident.
    if (slot && *slot == s && initialised) {
      error_ = "the token in slot " + std::to_string(s) + " is initialised already";
      return false;
    }
  }
  if (!target) {
    error_ = slot ? "no token in slot " + std::to_string(*slot)
                  : std::string("no slot with a token that is not initialised");
    return false;
  }
  // PIN lengths are checked before the token is touched, so it is never left half made.
  for (const std::string* p : {&so_pin, &pin}) {
    if (p->size() < target_info.ulMinPinLen || p->size() > target_info.ulMaxPinLen) {
      error_ = "the token takes PINs of " + std::to_string(target_info.ulMinPinLen) + " to " +
               std::to_string(target_info.ulMaxPinLen) + " bytes";
      return false;
    }
  }
  // C_InitToken takes the label as exactly 32 blank-padded bytes.
  std::string label32 = Padded(label, kLabelLength);
  // Copies, because the module's functions take non-const PIN pointers.
  std::string so = so_pin, user = pin;
  if (!Call(p11_->init_token(*target, reinterpret_cast<CK_UTF8CHAR*>(so.data()), so.size(),
                             reinterpret_cast<CK_UTF8CHAR*>(label32.data())),
            "cannot initialise the token"))
    return false;
  CK_SESSION_HANDLE session = 0;
  if (!Call(p11_->open_session(*target, CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, nullptr,
                               &session),
            "cannot open the new token"))
    return false;
  // The user PIN can only be set by the security officer, so login comes first; init_pin runs only
  // if login succeeded.
  bool ok = Call(p11_->login(session, CKU_SO, reinterpret_cast<CK_UTF8CHAR*>(so.data()), so.size()),
                 "cannot log in as security officer") &&
            Call(p11_->init_pin(session, reinterpret_cast<CK_UTF8CHAR*>(user.data()), user.size()),
                 "cannot set the user PIN");
  // Logout and close run whether or not the steps above worked, so no SO session is left open.
  p11_->logout(session);
  p11_->close_session(session);
  CK_TOKEN_INFO info{};
  // The serial is read back from the token, as the module assigns it.
  if (!ok || !Call(p11_->get_token_info(*target, &info), "cannot read the new token"))
    return false;
  *key_id = TokenSerial(info);
  *slot_out = *target;
  // A module may give an initialised token a slot of its own (SoftHSM2 does), which it shows
  // only when started afresh. Restart it when it is ours to restart, and find the token by its
  // serial number.
  if (initialised_here_) {
    // C_Finalize ends every session opened through the module, including those of keys opened
    // earlier.
    p11_->finalize(nullptr);
    // A failed restart leaves the module stopped: the object stops being ready and no longer
    // finalises it.
    if (!Call(p11_->initialize(nullptr), "cannot restart the module")) {
      initialised_here_ = false;
      ready_ = false;
      return false;
    }
    // If no initialised token with the serial is found, *slot_out stays the slot it was
    // initialised in.
    if (Slots(*p11_, CK_TRUE, &slots)) {
      for (CK_SLOT_ID s : slots) {
        CK_TOKEN_INFO candidate{};
        if (p11_->get_token_info(s, &candidate) == CKR_OK &&
            (candidate.flags & CKF_TOKEN_INITIALIZED) && TokenSerial(candidate) == *key_id) {
          *slot_out = s;
          break;
        }
      }
    }
  }
  return true;
}

// Token info is read first both to confirm the slot answers and to take its serial as the key id.
std::unique_ptr<IssuedKey> Pkcs11Issuing::Open(unsigned long slot, const std::string& pin) {
  if (!ready_)
    return nullptr;
  CK_TOKEN_INFO info{};
  if (!Call(p11_->get_token_info(slot, &info), "cannot reach the token"))
    return nullptr;
  CK_SESSION_HANDLE session = 0;
  if (!Call(
          p11_->open_session(slot, CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, nullptr, &session),
          "cannot open the token"))
    return nullptr;
  std::string user = pin;
  CK_RV rv =
      p11_->login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(user.data()), user.size());
  // Already logged in is accepted: the login state is shared by the application's sessions on a
  // token. The error is the code's words alone, such as "wrong PIN".
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
    error_ = CodeText(rv);
    p11_->close_session(session);
    return nullptr;
  }
  // The session passes to the key, which logs out and closes it.
  return std::make_unique<Pkcs11Key>(*p11_, session, TokenSerial(info));
}

} // namespace veq::keys
