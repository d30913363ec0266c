/*
 * Implements the automation string functions on top of malloc. Each BSTR is the text part of one
 * heap block built by AllocateBytes, so SysFreeString and SysStringByteLen step back four bytes
 * from the pointer they are given to reach the block start and its length prefix. The Bstr class
 * owns one such pointer and is built on these functions. Its copies go through
 * SysAllocStringByteLen with the stored byte length, so embedded NULs and odd byte counts are
 * kept.
 */
#include "platform/com/bstr.h"

#include "platform/text/text.h"

#include <cstdlib>
#include <cstring>

namespace {

// A BSTR's block: [byte length : 4][text bytes][NUL : 2]. The pointer handed out is the text.
BSTR AllocateBytes(const void* bytes, UINT length) {
  // The block holds four bytes of prefix, then the text, then two bytes for the terminator; three
  // characters through SysAllocStringLen give 4 + 6 + 2 = 12 bytes.
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + length + 2));
  if (!block)
    return nullptr;
  std::uint32_t prefix = length;
  std::memcpy(block, &prefix, sizeof prefix);
  unsigned char* text = block + sizeof prefix;
  if (bytes) {
    std::memcpy(text, bytes, length);
  } else {
    // With no source bytes the text is zero-filled, so it reads as NUL characters.
    std::memset(text, 0, length);
  }
  // Two zero bytes follow the counted bytes, so the text ends in a full UTF-16 NUL even when the
  // byte length is odd.
  text[length] = 0;
  text[length + 1] = 0;
  return reinterpret_cast<BSTR>(text);
}

} // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text)
    return nullptr;
  UINT length = 0;
  // The count stops at the first zero character, so this entry point cannot carry embedded NULs,
  // unlike SysAllocStringLen.
  while (text[length])
    ++length;
  return SysAllocStringLen(text, length);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return AllocateBytes(text, length * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
  return AllocateBytes(bytes, length);
}

BOOL SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target)
    return FALSE;
  BSTR copy = SysAllocString(text);
  // A null text frees the target and leaves it null, reported as TRUE; only a failed copy of
  // non-null text leaves *target untouched.
  if (text && !copy)
    return FALSE;
  SysFreeString(*target);
  *target = copy;
  return TRUE;
}

void SysFreeString(BSTR text) {
  if (text)
    std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

UINT SysStringByteLen(BSTR text) {
  if (!text)
    return 0;
  std::uint32_t prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<unsigned char*>(text) - sizeof prefix, sizeof prefix);
  return prefix;
}

UINT SysStringLen(BSTR text) {
  // An odd byte count rounds down: 5 bytes give 2 characters.
  return SysStringByteLen(text) / static_cast<UINT>(sizeof(OLECHAR));
}

void* CoTaskMemAlloc(std::size_t size) {
  // A zero-size request still gets its own block rather than a possibly null result.
  return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void* memory) {
  std::free(memory);
}

namespace veq::com {

Bstr::Bstr(std::u16string_view text)
    : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}

Bstr::Bstr(const Bstr& other) : text_(other.Copy()) {}

Bstr& Bstr::operator=(const Bstr& other) {
  if (this != &other) {
    BSTR copy = other.Copy();
    SysFreeString(text_);
    text_ = copy;
  }
  return *this;
}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) {
    SysFreeString(text_);
    text_ = std::exchange(other.text_, nullptr);
  }
  return *this;
}

Bstr::~Bstr() {
  SysFreeString(text_);
}

Bstr Bstr::FromAnsi(std::string_view ansi) {
  return Bstr(veq::text::AnsiToWide(ansi));
}

Bstr Bstr::FromUtf8(std::string_view utf8) {
  return Bstr(veq::text::Utf8ToWide(utf8));
}

Bstr Bstr::Attach(BSTR text) {
  Bstr result;
  result.text_ = text;
  return result;
}

BSTR* Bstr::Put() {
  // The held string is freed first, so a callee writing into the slot cannot leak it.
  SysFreeString(text_);
  text_ = nullptr;
  return &text_;
}

BSTR Bstr::Copy() const {
  if (!text_)
    return nullptr;
  // The copy is made by byte length rather than by scanning for NUL, so the copy matches the
  // original exactly.
  return SysAllocStringByteLen(reinterpret_cast<const char*>(text_), SysStringByteLen(text_));
}

std::string Bstr::Ansi() const {
  return veq::text::WideToAnsi(View());
}

std::string Bstr::Utf8() const {
  return veq::text::WideToUtf8(View());
}

} // namespace veq::com
