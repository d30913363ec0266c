/*
 * Implements the in-memory stream and property bag used to persist controls, plus a
 * CreateStreamOnHGlobal that hands out a new empty stream. The stream keeps a byte string and a
 * cursor that Read, Write and Seek move. The cursor may sit past the end; reads there return
 * nothing and writes pad with zero bytes. The property bag keeps name and value pairs in
 * first-written order and matches names ignoring ASCII case, converting on read when the caller
 * asks for another type.
 */
#include "platform/com/ole.h"

#include <algorithm>
#include <cstring>

HRESULT CreateStreamOnHGlobal(void* memory, BOOL, IStream** stream) {
  if (!stream)
    return E_INVALIDARG;
  *stream = nullptr;
  // There is no global memory to wrap on this platform; callers always start empty.
  if (memory)
    return E_INVALIDARG;
  return veq::com::MakeObject<veq::com::MemoryStream>().CopyTo(stream);
}

namespace veq::com {

HRESULT MemoryStream::Read(void* buffer, ULONG size, ULONG* read) {
  if (read)
    *read = 0;
  if (!buffer && size)
    return STG_E_INVALIDFUNCTION;
  // The cursor can be past the end after Seek or SetSize, so the available count is clamped to
  // zero instead of underflowing.
  std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  std::size_t count = std::min<std::size_t>(size, available);
  if (count)
    std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += count;
  if (read)
    *read = static_cast<ULONG>(count);
  // A short read, e.g. 10 bytes asked with 4 left, copies 4 and returns S_FALSE. A zero-byte read
  // is S_OK.
  return count == size ? S_OK : S_FALSE;
}

HRESULT MemoryStream::Write(const void* buffer, ULONG size, ULONG* written) {
  if (written)
    *written = 0;
  if (!buffer && size)
    return STG_E_INVALIDFUNCTION;
  // Growing through resize zero-fills any gap between the old end and the cursor.
  if (position_ + size > bytes_.size())
    bytes_.resize(position_ + size);
  if (size)
    std::memcpy(bytes_.data() + position_, buffer, size);
  position_ += size;
  if (written)
    *written = size;
  return S_OK;
}

HRESULT MemoryStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) {
  long long base = 0;
  switch (origin) {
  case STREAM_SEEK_SET:
    base = 0;
    break;
  case STREAM_SEEK_CUR:
    base = static_cast<long long>(position_);
    break;
  case STREAM_SEEK_END:
    base = static_cast<long long>(bytes_.size());
    break;
  default:
    return STG_E_INVALIDFUNCTION;
  }
  // Example: with 10 bytes stored, STREAM_SEEK_END and a move of -4 give a target of 6.
  long long target = base + move.QuadPart;
  if (target < 0)
    return STG_E_INVALIDFUNCTION;
  // Seeking past the end is allowed; a later write fills the gap with zeros.
  position_ = static_cast<std::size_t>(target);
  if (new_position)
    new_position->QuadPart = position_;
  return S_OK;
}

HRESULT MemoryStream::SetSize(ULARGE_INTEGER size) {
  // The cursor is left where it was, even if that is now past the new end.
  bytes_.resize(static_cast<std::size_t>(size.QuadPart));
  return S_OK;
}

namespace {
bool SameName(std::u16string_view a, std::u16string_view b) {
  // Only ASCII letters are folded, so names that differ in case outside A to Z do not match.
  auto fold = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
  };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}
} // namespace

HRESULT PropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (!name || !value)
    return E_POINTER;
  for (const auto& property : properties_) {
    if (!SameName(property.name, name))
      continue;
    VARTYPE wanted = value->vt;
    if (wanted == VT_EMPTY || wanted == property.value.vt)
      return VariantCopy(value, &property.value);
    // Conversion goes into a temporary, so the caller's value stays untouched if it fails.
    Variant converted;
    HRESULT hr = VariantChangeType(&converted, &property.value, 0, wanted);
    if (FAILED(hr))
      return hr;
    VariantClear(value);
    converted.Detach(value);
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT PropertyBag::Write(LPCOLESTR name, VARIANT* value) {
  if (!name || !value)
    return E_POINTER;
  Variant copy;
  // VariantCopyInd stores a by-reference value as the value it points to.
  HRESULT hr = VariantCopyInd(&copy, value);
  if (FAILED(hr))
    return hr;
  Set(name, copy);
  return S_OK;
}

void PropertyBag::Set(std::u16string_view name, const Variant& value) {
  for (auto& property : properties_) {
    // Replacing in place keeps the property at its first-written position.
    if (SameName(property.name, name)) {
      property.value = value;
      return;
    }
  }
  properties_.push_back({std::u16string(name), value});
}

} // namespace veq::com
