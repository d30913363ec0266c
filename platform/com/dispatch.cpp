/*
 * Serves both sides of late-bound calls. On the calling side, DispatchInvoke and its Get/Put/Call
 * wrappers turn a natural-order Variant list into a reversed DISPPARAMS, add the named
 * DISPID_PROPERTYPUT for puts, and copy a raised exception's texts into a DispatchError before
 * freeing them. On the answering side, LookUpNames serves GetIDsOfNames from member signatures.
 * InvokeMember runs PrepareCall to pick the call kind, check counts and restore natural order,
 * then hands the handler an Invocation. The Invocation reads arguments, writes outputs and gives
 * results through pointers into the caller's DISPPARAMS, result and EXCEPINFO, so it is only valid
 * during that one call.
 */
#include "platform/com/dispatch.h"

#include "platform/text/text.h"

namespace veq::com {

void ClearExcepInfo(EXCEPINFO* error) {
  if (!error)
    return;
  // Each string is freed before the struct is zeroed, so a second clear of the same record frees
  // nothing twice.
  SysFreeString(error->bstrSource);
  SysFreeString(error->bstrDescription);
  SysFreeString(error->bstrHelpFile);
  *error = EXCEPINFO{};
}

HRESULT DispatchInvoke(IDispatch* object, DISPID id, WORD flags,
                       std::initializer_list<Variant> args, VARIANT* result, DispatchError* error) {
  // Reset first so a reused DispatchError never keeps texts from an earlier call.
  if (error)
    *error = DispatchError{};
  if (!object) {
    if (error)
      error->result = E_POINTER;
    return E_POINTER;
  }
  // The callee sees the arguments last first. The copies are shallow: the Variants in `args`
  // keep ownership, and by-reference values point where the caller said.
  std::vector<VARIANT> reversed;
  reversed.reserve(args.size());
  for (auto it = std::rbegin(args); it != std::rend(args); ++it)
    reversed.push_back(static_cast<const VARIANT&>(*it));
  // Lives on this frame because params points at it for the whole Invoke.
  DISPID put_id = DISPID_PROPERTYPUT;
  // Example: args {a, b} give rgvarg {b, a} and cArgs 2. DispatchPut passes {v}, giving cArgs 1
  // and, below, one named argument with rgvarg[0] = v.
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  Variant ignored;
  // With no result wanted, the callee still gets a slot to write into: a local that goes out of
  // scope on return.
  VARIANT* target = result ? result : &ignored;
  // Clearing releases what the caller's result held, so the callee writes into an empty VARIANT.
  if (result)
    VariantClear(result);
  EXCEPINFO raised{};
  UINT bad_argument = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, target, &raised,
                              &bad_argument);
  // A callee may defer its error texts; they must be filled in before they are read below.
  if (hr == DISP_E_EXCEPTION && raised.pfnDeferredFillIn)
    raised.pfnDeferredFillIn(&raised);
  if (error) {
    error->result = hr;
    if (hr == DISP_E_EXCEPTION) {
      error->scode = raised.scode;
      // Copied out now because ClearExcepInfo frees the BSTRs just after.
      error->source = std::u16string(BstrView(raised.bstrSource));
      error->description = std::u16string(BstrView(raised.bstrDescription));
    }
  }
  // Runs whether or not the caller asked for the error, so the callee's strings are always
  // released.
  ClearExcepInfo(&raised);
  return hr;
}

HRESULT DispatchGet(IDispatch* object, DISPID id, VARIANT* result, DispatchError* error) {
  return DispatchInvoke(object, id, DISPATCH_PROPERTYGET, {}, result, error);
}

HRESULT DispatchGet(IDispatch* object, DISPID id, std::initializer_list<Variant> args,
                    VARIANT* result, DispatchError* error) {
  // Indexed reads are often methods on the callee's side (Item); ask for either.
  return DispatchInvoke(object, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, result, error);
}

HRESULT DispatchPut(IDispatch* object, DISPID id, const Variant& value, DispatchError* error) {
  return DispatchInvoke(object, id, DISPATCH_PROPERTYPUT, {value}, nullptr, error);
}

HRESULT DispatchCall(IDispatch* object, DISPID id, std::initializer_list<Variant> args,
                     VARIANT* result, DispatchError* error) {
  return DispatchInvoke(object, id, DISPATCH_METHOD, args, result, error);
}

HRESULT DispatchIdOf(IDispatch* object, std::u16string_view name, DISPID* id) {
  if (!object || !id)
    return E_POINTER;
  // GetIDsOfNames takes a non-const pointer; the copy is writable and null-terminated, which a
  // string_view need not be.
  std::u16string copy(name);
  LPOLESTR names[1] = {copy.data()};
  return object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

// ---- Invocation ----

const VARIANT* Invocation::Resolved(std::size_t index) const {
  if (index >= args_.size())
    return nullptr;
  const VARIANT* arg = args_[index];
  // In/out VARIANT arguments point at the real value.
  while (arg && arg->vt == (VT_BYREF | VT_VARIANT))
    arg = arg->pvarVal;
  return arg;
}

bool Invocation::IsMissing(std::size_t index) const {
  const VARIANT* arg = Resolved(index);
  // VT_ERROR with DISP_E_PARAMNOTFOUND is the marker for an omitted optional argument.
  return !arg || (arg->vt == VT_ERROR && arg->scode == DISP_E_PARAMNOTFOUND);
}

namespace {
template <class T, class Convert>
HRESULT ReadArg(const Invocation& call, const VARIANT* arg, T* out, Convert convert) {
  if (!out)
    return E_POINTER;
  if (!arg)
    return DISP_E_PARAMNOTFOUND;
  (void)call;
  Variant copy;
  // Reads through a by-reference value so the converters only ever see a plain one.
  HRESULT hr = VariantCopyInd(&copy, arg);
  if (FAILED(hr))
    return DISP_E_TYPEMISMATCH;
  // Catches a missing marker that was reached through a reference.
  if (copy.IsMissing())
    return DISP_E_PARAMNOTFOUND;
  hr = convert(copy, out);
  // Overflow stays distinct; every other failure, such as text that is not a number read as LONG,
  // becomes DISP_E_TYPEMISMATCH.
  if (hr == DISP_E_OVERFLOW)
    return hr;
  return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}
} // namespace

HRESULT Invocation::GetLong(std::size_t index, LONG* out) const {
  return ReadArg(*this, Resolved(index), out,
                 [](const Variant& v, LONG* o) { return v.ToLong(o); });
}
HRESULT Invocation::GetFloat(std::size_t index, FLOAT* out) const {
  return ReadArg(*this, Resolved(index), out,
                 [](const Variant& v, FLOAT* o) { return v.ToFloat(o); });
}
HRESULT Invocation::GetDouble(std::size_t index, DOUBLE* out) const {
  return ReadArg(*this, Resolved(index), out,
                 [](const Variant& v, DOUBLE* o) { return v.ToDouble(o); });
}
HRESULT Invocation::GetBool(std::size_t index, bool* out) const {
  return ReadArg(*this, Resolved(index), out,
                 [](const Variant& v, bool* o) { return v.ToBool(o); });
}
HRESULT Invocation::GetWide(std::size_t index, std::u16string* out) const {
  return ReadArg(*this, Resolved(index), out,
                 [](const Variant& v, std::u16string* o) { return v.ToWide(o); });
}
HRESULT Invocation::GetAnsi(std::size_t index, std::string* out) const {
  return ReadArg(*this, Resolved(index), out,
                 [](const Variant& v, std::string* o) { return v.ToAnsi(o); });
}
HRESULT Invocation::GetDispatch(std::size_t index, ComPtr<IDispatch>* out) const {
  return ReadArg(*this, Resolved(index), out,
                 [](const Variant& v, ComPtr<IDispatch>* o) { return v.ToDispatch(o); });
}

HRESULT Invocation::SetOut(std::size_t index, const Variant& value) {
  if (index >= args_.size())
    return DISP_E_PARAMNOTFOUND;
  VARIANT* arg = args_[index];
  // Only a by-reference slot with a non-null target can receive a value.
  if (!(arg->vt & VT_BYREF) || !arg->byref)
    return DISP_E_TYPEMISMATCH;
  VARTYPE type = static_cast<VARTYPE>(arg->vt & VT_TYPEMASK);
  if (type == VT_VARIANT)
    return VariantCopy(arg->pvarVal, &value);
  Variant converted;
  // Example: a VT_I4 of 7 written to a VT_BYREF|VT_R8 slot converts to 7.0 before it is stored.
  HRESULT hr = VariantChangeType(&converted, &value, 0, type);
  if (FAILED(hr))
    return hr;
  switch (type) {
  case VT_I2:
    *arg->piVal = converted.iVal;
    break;
  case VT_UI2:
    *reinterpret_cast<USHORT*>(arg->byref) = converted.uiVal;
    break;
  case VT_I4:
  case VT_INT:
    *arg->plVal = converted.lVal;
    break;
  case VT_UI4:
  case VT_UINT:
    *arg->pulVal = converted.ulVal;
    break;
  case VT_UI1:
    *arg->pbVal = converted.bVal;
    break;
  case VT_R4:
    *arg->pfltVal = converted.fltVal;
    break;
  case VT_R8:
  case VT_DATE:
    *arg->pdblVal = converted.dblVal;
    break;
  case VT_BOOL:
    *arg->pboolVal = converted.boolVal;
    break;
  case VT_ERROR:
    *arg->pscode = converted.scode;
    break;
  case VT_BSTR:
    // The old string belongs to the caller's slot; an out value replaces it.
    SysFreeString(*arg->pbstrVal);
    *arg->pbstrVal = converted.bstrVal;
    // The string now belongs to the caller's slot; emptying converted keeps it from being freed
    // here.
    converted.vt = VT_EMPTY;
    break;
  case VT_DISPATCH:
  case VT_UNKNOWN:
    // The caller's previous interface is released before being replaced; VT_DISPATCH and
    // VT_UNKNOWN share ppunkVal.
    if (*arg->ppunkVal)
      (*arg->ppunkVal)->Release();
    *arg->ppunkVal = converted.punkVal;
    converted.vt = VT_EMPTY;
    break;
  default:
    // Other referenced types are not written, and the caller's slot keeps its old value.
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

HRESULT Invocation::Return(const Variant& value) {
  if (result_)
    return VariantCopy(result_, &value);
  return S_OK;
}

HRESULT Invocation::Return(Variant&& value) {
  // Moves ownership into the caller's result without copying; the old content is cleared first.
  if (result_) {
    VariantClear(result_);
    value.Detach(result_);
  }
  return S_OK;
}

HRESULT Invocation::Raise(std::u16string_view description, SCODE code, std::u16string_view source) {
  if (error_) {
    // Drops texts from any earlier Raise in the same call. DISP_E_EXCEPTION is returned even when
    // no EXCEPINFO was given.
    ClearExcepInfo(error_);
    error_->scode = code;
    error_->bstrDescription = Bstr(description).Detach();
    if (!source.empty())
      error_->bstrSource = Bstr(source).Detach();
  }
  return DISP_E_EXCEPTION;
}

// ---- tables ----

namespace {

char16_t FoldCase(char16_t c) {
  // Only ASCII A–Z are folded; every other character must match exactly.
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i]))
      return false;
  return true;
}

// Checks an Invoke against a member and builds the handler's view of it. On success
// `*call_kind` is the kind to run. Returns the error to give the caller otherwise.
HRESULT PrepareCall(const MemberSignature* member, WORD flags, DISPPARAMS* params, WORD* call_kind,
                    std::vector<VARIANT*>* args, VARIANT** put_value, UINT* bad_argument) {
  if (!member)
    return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS empty{nullptr, nullptr, 0, 0};
  // A null DISPPARAMS counts as a call with no arguments.
  if (!params)
    params = &empty;
  if (params->cArgs > 0 && !params->rgvarg)
    return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs)
    return E_INVALIDARG;

  WORD kind = 0;
  bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  if (put) {
    if (!(member->kinds & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)))
      return DISP_E_MEMBERNOTFOUND;
    // A put needs exactly one named argument, DISPID_PROPERTYPUT. With none it fails with
    // DISP_E_PARAMNOTOPTIONAL, otherwise with DISP_E_NONAMEDARGS. PUTREF is run as a plain put.
    if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return params->cNamedArgs == 0 ? DISP_E_PARAMNOTOPTIONAL : DISP_E_NONAMEDARGS;
    kind = DISPATCH_PROPERTYPUT;
  } else {
    if (params->cNamedArgs != 0)
      return DISP_E_NONAMEDARGS;
    // Exact matches win first: method, then get. Only then are the crossed forms accepted.
    if ((flags & DISPATCH_METHOD) && (member->kinds & DISPATCH_METHOD)) {
      kind = DISPATCH_METHOD;
    } else if ((flags & DISPATCH_PROPERTYGET) && (member->kinds & DISPATCH_PROPERTYGET)) {
      kind = DISPATCH_PROPERTYGET;
    } else if ((flags & DISPATCH_PROPERTYGET) && (member->kinds & DISPATCH_METHOD)) {
      // Callers read a method's value with a get (Item, a parameterless function).
      kind = DISPATCH_METHOD;
    } else if ((flags & DISPATCH_METHOD) && (member->kinds & DISPATCH_PROPERTYGET)) {
      // Scripting callers call properties as methods.
      kind = DISPATCH_PROPERTYGET;
    } else {
      return DISP_E_MEMBERNOTFOUND;
    }
  }

  // A put's value is in cArgs but is not positional; e.g. an indexed put with cArgs 2 has 1
  // positional. The named-count check above guarantees cArgs ≥ 1 here.
  UINT positional = params->cArgs - (put ? 1u : 0u);
  if (positional < member->min_args || positional > member->max_args)
    return DISP_E_BADPARAMCOUNT;
  args->clear();
  // rgvarg holds the named put value first, then the positional arguments last first.
  for (UINT i = 0; i < positional; ++i)
    args->push_back(&params->rgvarg[params->cArgs - 1 - i]);
  *put_value = put ? &params->rgvarg[0] : nullptr;
  if (bad_argument)
    *bad_argument = 0;
  *call_kind = kind;
  return S_OK;
}

} // namespace

HRESULT LookUpNames(const std::vector<MemberSignature>& members, LPOLESTR* names, UINT count,
                    DISPID* ids) {
  if (!names || !ids)
    return E_POINTER;
  if (count == 0)
    return S_OK;
  HRESULT hr = S_OK;
  // Preset so that any name left unresolved reads as DISPID_UNKNOWN.
  for (UINT i = 0; i < count; ++i)
    ids[i] = DISPID_UNKNOWN;
  const MemberSignature* found = nullptr;
  // A null first name is reported as DISP_E_UNKNOWNNAME.
  if (names[0]) {
    for (const auto& member : members) {
      if (SameName(member.name, names[0])) {
        found = &member;
        break;
      }
    }
  }
  if (found)
    ids[0] = found->id;
  else
    hr = DISP_E_UNKNOWNNAME;
  // Our members take their arguments by position only, so argument names are unknown.
  if (count > 1)
    hr = DISP_E_UNKNOWNNAME;
  return hr;
}

HRESULT InvokeMember(const MemberSignature* member, WORD flags, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* error, UINT* bad_argument,
                     const std::function<HRESULT(Invocation&)>& handler) {
  // Done before any check, so a rejected call also leaves the result empty.
  if (result)
    VariantInit(result);
  WORD kind = 0;
  std::vector<VARIANT*> args;
  VARIANT* put_value = nullptr;
  HRESULT hr = PrepareCall(member, flags, params, &kind, &args, &put_value, bad_argument);
  if (FAILED(hr))
    return hr;
  // Zeroed only once the checks pass; a rejected call leaves the caller's EXCEPINFO untouched.
  if (error)
    *error = EXCEPINFO{};
  Invocation call(kind, std::move(args), put_value, result, error);
  return handler(call);
}

} // namespace veq::com
