/*
 * Every failed HRESULT, and every null object passed in, becomes a WordCallError carrying the
 * dispatch id of the member called. A failed conversion of the returned value throws the same way,
 * under the same id.
 */
#include "src/word/word_calls.h"

#include "platform/text/text.h"

namespace veq::word {

namespace {

// Only failure codes throw; success codes other than S_OK pass through.
void Check(DISPID id, HRESULT hr) {
  if (FAILED(hr))
    throw WordCallError(id, hr);
}

} // namespace

com::Variant GetValue(IDispatch* object, DISPID id) {
  if (!object)
    throw WordCallError(id, E_POINTER);
  com::Variant value;
  Check(id, com::DispatchGet(object, id, &value));
  return value;
}

com::ComPtr<IDispatch> GetObject(IDispatch* object, DISPID id) {
  com::Variant value = GetValue(object, id);
  // "Nothing" can come back as an empty variant, a null variant or a null pointer. All three mean
  // "no object" and are not treated as errors.
  if (value.Type() == VT_EMPTY || value.Type() == VT_NULL)
    return nullptr;
  if ((value.Type() == VT_DISPATCH && !value.pdispVal) ||
      (value.Type() == VT_UNKNOWN && !value.punkVal))
    return nullptr;
  com::ComPtr<IDispatch> result;
  Check(id, value.ToDispatch(&result));
  return result;
}

// Only WordCallError is caught; any other exception still propagates.
com::ComPtr<IDispatch> TryGetObject(IDispatch* object, DISPID id) {
  try {
    return GetObject(object, id);
  } catch (const WordCallError&) {
    return nullptr;
  }
}

LONG GetLong(IDispatch* object, DISPID id) {
  LONG result = 0;
  Check(id, GetValue(object, id).ToLong(&result));
  return result;
}

FLOAT GetFloat(IDispatch* object, DISPID id) {
  FLOAT result = 0;
  Check(id, GetValue(object, id).ToFloat(&result));
  return result;
}

bool GetBool(IDispatch* object, DISPID id) {
  bool result = false;
  Check(id, GetValue(object, id).ToBool(&result));
  return result;
}

std::string GetText(IDispatch* object, DISPID id) {
  std::string text;
  Check(id, GetValue(object, id).ToAnsi(&text));
  return text;
}

// The index is passed as an int variant. The callers in this code count from 1.
com::ComPtr<IDispatch> GetItem(IDispatch* collection, LONG index) {
  if (!collection)
    throw WordCallError(DISPID_VALUE, E_POINTER);
  com::Variant value;
  Check(DISPID_VALUE,
        com::DispatchInvoke(collection, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                            {com::Variant(static_cast<int>(index))}, &value));
  com::ComPtr<IDispatch> result;
  Check(DISPID_VALUE, value.ToDispatch(&result));
  // An item that converts to no object throws, unlike GetObject, so a caller of GetItem always
  // gets a usable pointer.
  if (!result)
    throw WordCallError(DISPID_VALUE, E_POINTER);
  return result;
}

void Put(IDispatch* object, DISPID id, const com::Variant& value) {
  if (!object)
    throw WordCallError(id, E_POINTER);
  Check(id, com::DispatchPut(object, id, value));
}

void Call(IDispatch* object, DISPID id, std::initializer_list<com::Variant> args) {
  if (!object)
    throw WordCallError(id, E_POINTER);
  Check(id, com::DispatchCall(object, id, args));
}

} // namespace veq::word
