// Small helpers for talking to the word processor by dispatch id. Every call that fails
// throws WordCallError, so a walk over the document reads as a list of steps and one catch
// decides what a failure ends: the word processor raises errors in ordinary situations (a
// missing object, a refused password), and the callers decide which of them matter.
#pragma once

#include "platform/com/com.h"

#include <stdexcept>
#include <string>

namespace veq::word {

class WordCallError : public std::runtime_error {
public:
  WordCallError(DISPID id, HRESULT result)
      : std::runtime_error("the word processor refused member " + std::to_string(id)), id_(id),
        result_(result) {}
  DISPID Id() const { return id_; }
  HRESULT Result() const { return result_; }

private:
  DISPID id_;
  HRESULT result_;
};

// A property get whose value is an object. Throws on a failed call; a call that gives no
// object (Nothing) returns null.
com::ComPtr<IDispatch> GetObject(IDispatch* object, DISPID id);
// The same, but a failed call or Nothing both give null.
com::ComPtr<IDispatch> TryGetObject(IDispatch* object, DISPID id);
LONG GetLong(IDispatch* object, DISPID id);
FLOAT GetFloat(IDispatch* object, DISPID id);
bool GetBool(IDispatch* object, DISPID id);
// A text value, converted to ANSI; a value of another type is read through conversion.
std::string GetText(IDispatch* object, DISPID id);
// The value itself, as the callee gave it.
com::Variant GetValue(IDispatch* object, DISPID id);
// Item(index) of a collection (called as a method or get, as the word processor allows).
com::ComPtr<IDispatch> GetItem(IDispatch* collection, LONG index);
void Put(IDispatch* object, DISPID id, const com::Variant& value);
void Call(IDispatch* object, DISPID id, std::initializer_list<com::Variant> args = {});

} // namespace veq::word
