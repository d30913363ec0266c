// Automation strings: a BSTR points at UTF-16 text that is preceded by its length in bytes
// (32 bits) and followed by a NUL. A null BSTR counts as the empty string everywhere.
#pragma once

#include "platform/com/guid.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length); // text may be null: uninitialised
// Copies `length` bytes (text may be null) and adds a NUL; the length prefix counts bytes.
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
// Replaces *target with a copy of `text` (freeing the old one). FALSE when out of memory.
BOOL SysReAllocString(BSTR* target, const OLECHAR* text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);     // characters
UINT SysStringByteLen(BSTR text); // bytes

// Task memory (CoTaskMemAlloc / CoTaskMemFree): display names and other strings that the
// runtime hands to callers.
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* memory);

namespace veq::com {

// Owns one BSTR.
class Bstr {
public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text);
  explicit Bstr(const char16_t* text)
      : Bstr(text ? std::u16string_view(text) : std::u16string_view()) {}
  Bstr(const Bstr& other);
  Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  Bstr& operator=(const Bstr& other);
  Bstr& operator=(Bstr&& other) noexcept;
  ~Bstr();

  // From ANSI (GBK) text, through the installed Platform's code page.
  static Bstr FromAnsi(std::string_view ansi);
  static Bstr FromUtf8(std::string_view utf8);
  // Takes over a BSTR the caller owns.
  static Bstr Attach(BSTR text);

  BSTR Get() const { return text_; }
  BSTR Detach() { return std::exchange(text_, nullptr); }
  // Gives up the held string and hands out the slot for an out parameter.
  BSTR* Put();
  // A fresh copy for a caller that takes ownership (an out parameter).
  BSTR Copy() const;

  UINT Length() const { return SysStringLen(text_); }
  bool Empty() const { return Length() == 0; }
  std::u16string_view View() const { return {text_ ? text_ : u"", Length()}; }
  std::u16string Wide() const { return std::u16string(View()); }
  std::string Ansi() const;
  std::string Utf8() const;

  friend bool operator==(const Bstr& a, const Bstr& b) { return a.View() == b.View(); }

private:
  BSTR text_ = nullptr;
};

// The view of a BSTR (null is empty).
inline std::u16string_view BstrView(BSTR text) {
  return {text ? text : u"", SysStringLen(text)};
}

} // namespace veq::com
