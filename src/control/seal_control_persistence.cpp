/*
 * Saves and loads the control's state in two forms: a property bag holding _cx, _cy and
 * VEQSealEntity as named variants, and a binary stream. IsDirty answers from the shared dirty_
 * flag. Both loads pass the entity text through SetEntityText and clear dirty_ only when they
 * succeed, while saves clear it only when asked and every write succeeded. The stream layout is
 * version, cx, cy, byte count, then the UTF-16 text, and GetSizeMax sizes exactly that.
 */
#include "src/control/seal_control.h"

namespace veq::control {

namespace {

// Stream persistence: a version word, the extent, then the entity text as a counted UTF-16
// string. Kept small and fixed so a stream saved once always loads again.
constexpr DWORD kStreamVersion = 0x0100;
// Cap on the stored text's byte count, checked on load before allocating, so a damaged count
// cannot ask for up to 4 GiB; 64 MiB is 32 Mi UTF-16 units.
constexpr DWORD kMaxEntityBytes = 64u * 1024u * 1024u;

HRESULT ReadExact(IStream* stream, void* buffer, ULONG size) {
  ULONG read = 0;
  HRESULT hr = stream->Read(buffer, size, &read);
  if (FAILED(hr))
    return hr;
  // A short read succeeds at the COM level but is turned into STG_E_READFAULT here, so a truncated
  // stream fails the load rather than being taken as complete.
  return read == size ? S_OK : STG_E_READFAULT;
}

HRESULT WriteExact(IStream* stream, const void* buffer, ULONG size) {
  ULONG written = 0;
  HRESULT hr = stream->Write(buffer, size, &written);
  if (FAILED(hr))
    return hr;
  // Likewise a short write becomes E_FAIL.
  return written == size ? S_OK : E_FAIL;
}

} // namespace

HRESULT SealControl::GetClassID(CLSID* clsid) {
  if (!clsid)
    return E_POINTER;
  *clsid = CLSID_VEQESforWord;
  return S_OK;
}

HRESULT SealControl::InitNew() {
  // A fresh control has nothing to save until something changes it.
  dirty_ = false;
  return S_OK;
}

HRESULT SealControl::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag)
    return E_POINTER;
  // The properties are each optional: a missing one keeps the value the control started with.
  com::Variant cx;
  cx.vt = VT_I4;
  // Presetting vt to VT_I4 asks the bag for that type; the empty bodies mean a missing or
  // unconvertible value simply leaves the starting extent in place.
  if (SUCCEEDED(bag->Read(u"_cx", &cx, log)) && SUCCEEDED(cx.ToLong(&extent_.cx))) {
  }
  com::Variant cy;
  cy.vt = VT_I4;
  if (SUCCEEDED(bag->Read(u"_cy", &cy, log)) && SUCCEEDED(cy.ToLong(&extent_.cy))) {
  }
  com::Variant entity;
  entity.vt = VT_BSTR;
  // The entity is replaced only when both the read and the conversion succeed.
  if (SUCCEEDED(bag->Read(u"VEQSealEntity", &entity, log))) {
    std::u16string text;
    if (SUCCEEDED(entity.ToWide(&text)))
      SetEntityText(std::move(text));
  }
  // Load succeeds even when every property was missing.
  dirty_ = false;
  return S_OK;
}

HRESULT SealControl::Save(IPropertyBag* bag, BOOL clear_dirty, BOOL) {
  if (!bag)
    return E_POINTER;
  com::Variant cx(static_cast<int>(extent_.cx));
  com::Variant cy(static_cast<int>(extent_.cy));
  com::Variant entity(entity_text_);
  // Writes stop at the first failure and its HRESULT is returned; properties written before it may
  // already be in the bag.
  HRESULT hr = bag->Write(u"_cx", &cx);
  if (SUCCEEDED(hr))
    hr = bag->Write(u"_cy", &cy);
  if (SUCCEEDED(hr))
    hr = bag->Write(u"VEQSealEntity", &entity);
  if (SUCCEEDED(hr) && clear_dirty)
    dirty_ = false;
  return hr;
}

HRESULT SealControl::IsDirty() {
  return dirty_ ? S_OK : S_FALSE;
}

HRESULT SealControl::Load(IStream* stream) {
  if (!stream)
    return E_POINTER;
  DWORD version = 0;
  HRESULT hr = ReadExact(stream, &version, sizeof version);
  if (FAILED(hr))
    return hr;
  // Any other version word is refused before the rest of the stream is read.
  if (version != kStreamVersion)
    return E_FAIL;
  SIZEL extent{};
  if (FAILED(hr = ReadExact(stream, &extent.cx, sizeof extent.cx)))
    return hr;
  if (FAILED(hr = ReadExact(stream, &extent.cy, sizeof extent.cy)))
    return hr;
  DWORD bytes = 0;
  if (FAILED(hr = ReadExact(stream, &bytes, sizeof bytes)))
    return hr;
  // An odd count cannot hold whole UTF-16 units: 10 bytes gives a 5-unit string, 11 is refused.
  if (bytes % 2 != 0 || bytes > kMaxEntityBytes)
    return E_FAIL;
  std::u16string text(bytes / 2, u'\0');
  // Zero bytes skip the read and load an empty entity.
  if (bytes > 0 && FAILED(hr = ReadExact(stream, text.data(), bytes)))
    return hr;
  // Members change only after every read has succeeded, so a failed load leaves the control as it
  // was.
  extent_ = extent;
  SetEntityText(std::move(text));
  dirty_ = false;
  return S_OK;
}

HRESULT SealControl::Save(IStream* stream, BOOL clear_dirty) {
  if (!stream)
    return E_POINTER;
  const DWORD version = kStreamVersion;
  // Counted in bytes, units times 2: a 5-unit entity is written as 10, which Load divides back by
  // 2.
  const DWORD bytes = static_cast<DWORD>(entity_text_.size() * 2);
  HRESULT hr = WriteExact(stream, &version, sizeof version);
  if (SUCCEEDED(hr))
    hr = WriteExact(stream, &extent_.cx, sizeof extent_.cx);
  if (SUCCEEDED(hr))
    hr = WriteExact(stream, &extent_.cy, sizeof extent_.cy);
  if (SUCCEEDED(hr))
    hr = WriteExact(stream, &bytes, sizeof bytes);
  if (SUCCEEDED(hr) && bytes > 0)
    hr = WriteExact(stream, entity_text_.data(), bytes);
  if (SUCCEEDED(hr) && clear_dirty)
    dirty_ = false;
  return hr;
}

HRESULT SealControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size)
    return E_POINTER;
  // Four 4-byte words (version, cx, cy, count) plus the text: a 5-unit entity gives 16 + 10 = 26
  // bytes.
  size->QuadPart = 4 * sizeof(DWORD) + entity_text_.size() * 2;
  return S_OK;
}

} // namespace veq::control
