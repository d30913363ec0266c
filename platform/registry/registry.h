// The registry: three hives (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT), keys
// and REG_SZ / REG_DWORD values, in the shapes of the platform's registry functions. Key paths
// and text values are ANSI (GBK). Each hive is kept as a text file in the registry-export
// format under the platform's home folder and written atomically under a lock.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline HKEY const HKEY_CLASSES_ROOT =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

using REGSAM = DWORD;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

namespace veq::platform {

class Registry {
public:
  virtual ~Registry() = default;
  virtual LONG OpenKey(HKEY root, const std::string& sub_key, REGSAM access, HKEY* result) = 0;
  virtual LONG CreateKey(HKEY root, const std::string& sub_key, REGSAM access, HKEY* result) = 0;
  virtual LONG CloseKey(HKEY key) = 0;
  // RegQueryValueEx: type, data (a REG_SZ value's bytes with its terminating NUL, a
  // REG_DWORD's four little-endian bytes). With data null only the size is returned;
  // a too-small buffer gives ERROR_MORE_DATA and the size needed.
  virtual LONG QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data,
                          DWORD* size) = 0;
  virtual LONG SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data,
                        DWORD size) = 0;
  virtual LONG DeleteValue(HKEY key, const std::string& name) = 0;
  // Deletes a key without sub-keys (RegDeleteKey).
  virtual LONG DeleteKey(HKEY root, const std::string& sub_key) = 0;
  // Deletes a key and everything below it (RegDeleteTree).
  virtual LONG DeleteTree(HKEY root, const std::string& sub_key) = 0;
  virtual LONG EnumKey(HKEY key, DWORD index, std::string* name) = 0;
  virtual LONG EnumValue(HKEY key, DWORD index, std::string* name, DWORD* type) = 0;
};

// Hives stored as files "HKEY_CURRENT_USER.reg" and so on in `folder`.
std::unique_ptr<Registry> MakeFileRegistry(const std::string& folder);

// Two key or value names (GBK) name the same thing when they differ only in the case of ASCII
// letters, as the registry matches them.
bool SameRegistryName(std::string_view a, std::string_view b);

// Convenience for callers that read one value and close the key again.
std::optional<std::string> ReadStringValue(HKEY root, const std::string& sub_key,
                                           const std::string& name, DWORD buffer_size = 2048);
std::optional<DWORD> ReadDwordValue(HKEY root, const std::string& sub_key, const std::string& name);
LONG WriteStringValue(HKEY root, const std::string& sub_key, const std::string& name,
                      const std::string& value);
LONG WriteDwordValue(HKEY root, const std::string& sub_key, const std::string& name, DWORD value);

// Registration scripts in the .rgs style:
//   HKCR { NoRemove CLSID { ForceRemove {GUID} = s 'text' { InprocServer32 = s '%MODULE%'
//   { val ThreadingModel = s 'Apartment' } } } }
// with `val NAME = s 'text'` / `= d 'number'` values, and the NoRemove / ForceRemove / Delete
// flags. Replacements such as %MODULE% are given by the caller. Scripts are ANSI text.
struct RegistrarReplacement {
  std::string name; // without the percent signs
  std::string value;
};
HRESULT RegistrarRegister(const std::string& script,
                          const std::vector<RegistrarReplacement>& replacements);
HRESULT RegistrarUnregister(const std::string& script,
                            const std::vector<RegistrarReplacement>& replacements);

} // namespace veq::platform
