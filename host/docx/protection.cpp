/*
 * Writes and reads the document protection and forms-design settings in a settings part's tree.
 * WriteProtection clears both hash forms before it sets the edit kind and, given a password, a
 * salted hash in the strict or the transitional attributes. ProtectionPasswordMatches recomputes
 * that hash from whichever form it finds. ReadProtection turns the element into the model's
 * protection type and password flag.
 */
#include "host/docx/protection.h"

#include "host/docx/protection_hash.h"
#include "host/docx/settings_part.h"
#include "platform/cryptoapi/libcrypto.h"
#include "platform/text/base64.h"

#include <cstdlib>

namespace veq::host::docx {
namespace {

// Hash iterations for new passwords; the count is written out beside the hash, so a later check
// reads back the same number.
constexpr std::uint32_t kSpinCount = 100000;

// A base64Binary attribute's bytes: XML whitespace may stand between the characters; a value
// that is no Base64 matches no hash (empty).
std::string AttributeBytes(const std::string& value) {
  std::string text;
  for (char c : value) {
    // XML whitespace is dropped before decoding, so "AB CD\n" decodes as "ABCD".
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
      text += c;
  }
  return platform::Base64Decode(text).value_or(std::string());
}

} // namespace

void WriteProtection(xmlDoc* settings, int type, const std::u16string& password) {
  // type indexes this table, so it must run from 0 (trackedChanges) to 3 (readOnly).
  static const char* kEdits[] = {"trackedChanges", "comments", "forms", "readOnly"};
  xmlNode* node = EnsureSetting(RootElement(settings), "documentProtection");
  // Both the transitional and the strict hash attributes are removed, so a new password, or none,
  // leaves no old hash behind that would still be checked.
  for (const char* stale : {"hash", "salt", "cryptProviderType", "cryptAlgorithmClass",
                            "cryptAlgorithmType", "cryptAlgorithmSid", "cryptSpinCount",
                            "algorithmName", "hashValue", "saltValue", "spinCount"}) {
    if (xmlAttr* attr = xmlHasNsProp(node, X(stale), X(ns::kW)))
      xmlRemoveProp(attr);
  }
  SetAttr(node, ns::kW, "w", "edit", kEdits[type]);
  SetAttr(node, ns::kW, "w", "enforcement", "1");
  // With an empty password, enforcement is set but no hash is written, and
  // ProtectionPasswordMatches then accepts any password.
  if (!password.empty()) {
    // A fresh 16-byte random salt is made on each write, so the same password gives a different
    // hash every time.
    std::string salt(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()));
    const std::string hash =
        platform::Base64Encode(LegacyProtectionHash(password, salt, kSpinCount));
    if (IsStrict(settings)) {
      // The strict form knows only the named algorithm's attributes; the hash is the same.
      SetAttr(node, ns::kW, "w", "algorithmName", "SHA-1");
      SetAttr(node, ns::kW, "w", "hashValue", hash);
      SetAttr(node, ns::kW, "w", "saltValue", platform::Base64Encode(salt));
      SetAttr(node, ns::kW, "w", "spinCount", std::to_string(kSpinCount));
      return;
    }
    SetAttr(node, ns::kW, "w", "cryptProviderType", "rsaFull");
    SetAttr(node, ns::kW, "w", "cryptAlgorithmClass", "hash");
    SetAttr(node, ns::kW, "w", "cryptAlgorithmType", "typeAny");
    SetAttr(node, ns::kW, "w", "cryptAlgorithmSid", "4");
    SetAttr(node, ns::kW, "w", "cryptSpinCount", std::to_string(kSpinCount));
    SetAttr(node, ns::kW, "w", "hash", hash);
    SetAttr(node, ns::kW, "w", "salt", platform::Base64Encode(salt));
  }
}

xmlNode* ProtectionNode(xmlDoc* settings) {
  return settings ? FirstChild(RootElement(settings), ns::kW, "documentProtection") : nullptr;
}

bool ProtectionPasswordMatches(xmlDoc* settings, const std::u16string& password) {
  xmlNode* node = ProtectionNode(settings);
  if (!node)
    return true;
  // The transitional hash is tried before the strict one. Its algorithm SID defaults to 4 and its
  // spin count to 0 when either is missing or unreadable. The strict form passes its algorithm
  // name with SID 0.
  if (auto hash = Attr(node, ns::kW, "hash")) {
    return CheckProtectionPassword(
        password, "", std::atoi(AttrOr(node, ns::kW, "cryptAlgorithmSid", "4").c_str()),
        AttributeBytes(AttrOr(node, ns::kW, "salt")), AttributeBytes(*hash),
        static_cast<std::uint32_t>(
            std::strtoul(AttrOr(node, ns::kW, "cryptSpinCount", "0").c_str(), nullptr, 10)));
  }
  if (auto hash = Attr(node, ns::kW, "hashValue")) {
    return CheckProtectionPassword(
        password, AttrOr(node, ns::kW, "algorithmName"), 0,
        AttributeBytes(AttrOr(node, ns::kW, "saltValue")), AttributeBytes(*hash),
        static_cast<std::uint32_t>(
            std::strtoul(AttrOr(node, ns::kW, "spinCount", "0").c_str(), nullptr, 10)));
  }
  return true; // protected without a password
}

void WriteFormsDesign(xmlDoc* settings, bool on) {
  xmlNode* root = RootElement(settings);
  if (on) {
    xmlNode* node = EnsureSetting(root, "formsDesign");
    // Removing val leaves the element on by its presence alone.
    if (xmlAttr* attr = xmlHasNsProp(node, X("val"), X(ns::kW)))
      xmlRemoveProp(attr);
  } else {
    RemoveNode(FirstChild(root, ns::kW, "formsDesign"));
  }
}

void ReadProtection(xmlDoc* settings, document::Document* model) {
  xmlNode* root = settings ? RootElement(settings) : nullptr;
  if (xmlNode* design = FirstChild(root, ns::kW, "formsDesign")) {
    model->forms_design = OnOff(design);
  }
  xmlNode* protection = FirstChild(root, ns::kW, "documentProtection");
  if (!protection)
    return;
  auto enforcement = Attr(protection, ns::kW, "enforcement");
  // Only 1, true and on count as enforced; a missing or other value reads as no protection even
  // when edit names a kind.
  bool enforced =
      enforcement && (*enforcement == "1" || *enforcement == "true" || *enforcement == "on");
  const std::string edit = AttrOr(protection, ns::kW, "edit", "none");
  int type = document::kNoProtection;
  if (edit == "trackedChanges")
    type = document::kAllowOnlyRevisions;
  else if (edit == "comments")
    type = document::kAllowOnlyComments;
  else if (edit == "forms")
    type = document::kAllowOnlyFormFields;
  else if (edit == "readOnly")
    type = document::kNoReadOnly;
  model->protection.type = enforced ? type : document::kNoProtection;
  // Either hash form sets the flag, the same two attributes ProtectionPasswordMatches checks.
  model->protection.has_password =
      Attr(protection, ns::kW, "hash").has_value() || Attr(protection, ns::kW, "hashValue");
}

} // namespace veq::host::docx
