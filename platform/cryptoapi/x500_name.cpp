// The X.500 string form of a certificate's subject, as the seal control has always stored and
// compared it: RDNs in their encoded order, attributes by their short names, ", " between
// RDNs and " + " between the parts of a multi-valued RDN, values quoted where a reader could
// otherwise split them, and everything in the ANSI code page.
#include "platform/cryptoapi/cert_api.h"
#include "platform/cryptoapi/libcrypto.h"
#include "platform/cryptoapi/openssl_helpers.h"
#include "platform/text/text.h"

#include <memory>
#include <string>

namespace veq::platform {

namespace {

struct ShortName {
  const char* oid;
  const char* name;
};

// The attribute names the platform prints; any other attribute is written as OID.x.y.z.
constexpr ShortName kShortNames[] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.4", "SN"},
    {"2.5.4.5", "SERIALNUMBER"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "S"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "T"},
    {"2.5.4.42", "G"},
    {"2.5.4.43", "I"},
    {"1.2.840.113549.1.9.1", "E"},
    {"0.9.2342.19200300.100.1.25", "DC"},
};

std::string OidText(const ASN1_OBJECT* object) {
  char buffer[128];
  int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
  if (length <= 0)
    return {};
  if (static_cast<size_t>(length) < sizeof buffer)
    return std::string(buffer, length);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

std::string AttributeName(const ASN1_OBJECT* object) {
  std::string oid = OidText(object);
  for (const ShortName& entry : kShortNames)
    if (oid == entry.oid)
      return entry.name;
  return "OID." + oid;
}

bool NeedsQuotes(const std::string& value) {
  if (value.empty())
    return true;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (blank(value.front()) || blank(value.back()))
    return true;
  return value.find_first_of(",+=\"\n<>#;") != std::string::npos;
}

std::string Hex(const unsigned char* data, int length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "#";
  for (int i = 0; i < length; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

// The value as UTF-8, or as '#' and hex digits for a value that is not a character string.
std::string ValueText(const ASN1_STRING* value) {
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0)
    return Hex(ASN1_STRING_get0_data(value), ASN1_STRING_length(value));
  std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

std::string AttributeText(const X509_NAME_ENTRY* entry) {
  std::string value = ValueText(X509_NAME_ENTRY_get_data(entry));
  if (NeedsQuotes(value)) {
    std::string quoted = "\"";
    for (char c : value) {
      if (c == '"')
        quoted += '"';
      quoted += c;
    }
    value = quoted + "\"";
  }
  return AttributeName(X509_NAME_ENTRY_get_object(entry)) + "=" + value;
}

} // namespace

std::string X500NameString(const X509_NAME* name) {
  std::string utf8;
  int previous_set = -1;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    int set = X509_NAME_ENTRY_set(entry);
    if (i > 0)
      utf8 += set == previous_set ? " + " : ", ";
    previous_set = set;
    utf8 += AttributeText(entry);
  }
  return veq::text::Utf8ToAnsi(utf8);
}

std::string X500SubjectOf(const std::string& der) {
  X509Ptr certificate = ParseCertificate(der);
  if (!certificate)
    return {};
  return X500NameString(X509_get_subject_name(certificate.get()));
}

} // namespace veq::platform
