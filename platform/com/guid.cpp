/*
 * Converts GUIDs between their binary fields and the 38-character braced text form, in narrow and
 * 16-bit strings, and backs StringFromGUID2, CLSIDFromString and IIDFromString with that
 * conversion. Formatting is one snprintf call whose ASCII result is widened character by
 * character. Parsing is one template shared by both character types: it checks the fixed braces
 * and dashes, then reads hex fields at fixed offsets.
 */
#include "platform/com/guid.h"

#include <cstdio>

namespace veq::com {

namespace {

// Maps one hex digit of either case to 0 to 15. Anything else, including wide characters beyond
// ASCII, maps to -1, which callers treat as a parse failure.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9')
    return c - u'0';
  if (c >= u'a' && c <= u'f')
    return c - u'a' + 10;
  if (c >= u'A' && c <= u'F')
    return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; false on anything else.
template <class Char>
bool ReadHex(std::basic_string_view<Char> text, std::size_t pos, int digits, std::uint32_t* value) {
  std::uint32_t result = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexValue(static_cast<char16_t>(text[pos + i]));
    if (v < 0)
      return false;
    result = (result << 4) | static_cast<std::uint32_t>(v);
  }
  *value = result;
  return true;
}

// The length check comes first, so every fixed index below (up to 37) is in range.
template <class Char> std::optional<GUID> Parse(std::basic_string_view<Char> text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return std::nullopt;
  GUID guid{};
  std::uint32_t value = 0;
  if (!ReadHex(text, 1, 8, &value))
    return std::nullopt;
  guid.Data1 = value;
  if (!ReadHex(text, 10, 4, &value))
    return std::nullopt;
  guid.Data2 = static_cast<std::uint16_t>(value);
  if (!ReadHex(text, 15, 4, &value))
    return std::nullopt;
  guid.Data3 = static_cast<std::uint16_t>(value);
  // These are the start positions of each two-digit byte in the last two groups. The dash at 24
  // falls between 22 and 25 and is skipped.
  static constexpr std::size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePositions[i], 2, &value))
      return std::nullopt;
    guid.Data4[i] = static_cast<std::uint8_t>(value);
  }
  return guid;
}

} // namespace

std::string GuidToString(REFGUID guid) {
  // 38 characters plus the terminating NUL fit in 40.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return buffer;
}

std::u16string GuidToWide(REFGUID guid) {
  std::string ascii = GuidToString(guid);
  return std::u16string(ascii.begin(), ascii.end());
}

std::optional<GUID> GuidFromString(std::string_view text) {
  return Parse(text);
}
std::optional<GUID> GuidFromWide(std::u16string_view text) {
  return Parse(text);
}

} // namespace veq::com

int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity) {
  // 39 is the 38 characters plus the NUL; a smaller buffer gets nothing written.
  if (!text || capacity < 39)
    return 0;
  std::u16string wide = veq::com::GuidToWide(guid);
  for (std::size_t i = 0; i < wide.size(); ++i)
    text[i] = wide[i];
  text[wide.size()] = 0;
  return static_cast<int>(wide.size() + 1);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid)
    return E_INVALIDARG;
  // A null string yields the null GUID with S_OK rather than an error.
  if (!text) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  auto guid = veq::com::GuidFromWide(text);
  if (!guid)
    return CO_E_CLASSSTRING;
  *clsid = *guid;
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (!iid)
    return E_INVALIDARG;
  // A null string becomes an empty view, which fails the length check, so it gives E_INVALIDARG,
  // unlike CLSIDFromString.
  auto guid = veq::com::GuidFromWide(text ? std::u16string_view(text) : std::u16string_view());
  if (!guid)
    return E_INVALIDARG;
  *iid = *guid;
  return S_OK;
}
