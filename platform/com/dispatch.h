// Late-bound automation: IDispatch, its call records (DISPPARAMS, EXCEPINFO), helpers to call
// members by dispatch id, and DispatchTable, which implements IDispatch from a table of
// members so an automation object is a list of lambdas.
#pragma once

#include "platform/com/variant.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// Arguments in reverse order: rgvarg[0] is the last argument. A property put passes its value
// as the one named argument DISPID_PROPERTYPUT.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct ITypeInfo; // type information is not offered; GetTypeInfo answers E_NOTIMPL

struct IDispatch : IUnknown {
  static constexpr const IID& kIid = IID_IDispatch;
  using Base = IUnknown;
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* error, UINT* bad_argument) = 0;

protected:
  ~IDispatch() = default;
};

namespace veq::com {

// Frees the strings of an EXCEPINFO and zeroes it.
void ClearExcepInfo(EXCEPINFO* error);

// What a failed call raised: the HRESULT and, for DISP_E_EXCEPTION, the callee's texts.
struct DispatchError {
  HRESULT result = S_OK;
  SCODE scode = S_OK; // the callee's code inside DISP_E_EXCEPTION
  std::u16string source;
  std::u16string description;
};

// Calls a member by dispatch id. Arguments are given in natural order (the helpers reverse
// them); out values are Variant::ByRef. `result` may be null. When the callee raises an
// error the call returns DISP_E_EXCEPTION and `error` (if given) receives its texts.
HRESULT DispatchInvoke(IDispatch* object, DISPID id, WORD flags,
                       std::initializer_list<Variant> args, VARIANT* result,
                       DispatchError* error = nullptr);
HRESULT DispatchGet(IDispatch* object, DISPID id, VARIANT* result, DispatchError* error = nullptr);
// An indexed get (Item(i), a property with arguments).
HRESULT DispatchGet(IDispatch* object, DISPID id, std::initializer_list<Variant> args,
                    VARIANT* result, DispatchError* error = nullptr);
HRESULT DispatchPut(IDispatch* object, DISPID id, const Variant& value,
                    DispatchError* error = nullptr);
HRESULT DispatchCall(IDispatch* object, DISPID id, std::initializer_list<Variant> args = {},
                     VARIANT* result = nullptr, DispatchError* error = nullptr);
// GetIDsOfNames for one name.
HRESULT DispatchIdOf(IDispatch* object, std::u16string_view name, DISPID* id);

// One Invoke as a member's handler sees it. Arguments are in natural order (0 = first); the
// value of a property put is PutValue(), not an argument.
class Invocation {
public:
  Invocation(WORD kind, std::vector<VARIANT*> args, VARIANT* put_value, VARIANT* result,
             EXCEPINFO* error)
      : kind_(kind), args_(std::move(args)), put_value_(put_value), result_(result), error_(error) {
  }

  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT: how the member was called.
  WORD Kind() const { return kind_; }
  std::size_t Count() const { return args_.size(); }
  // The argument as passed (by-reference values are not read through).
  VARIANT& Arg(std::size_t index) { return *args_.at(index); }
  // An argument beyond the ones passed, or VT_ERROR DISP_E_PARAMNOTFOUND, is missing.
  bool IsMissing(std::size_t index) const;
  // Reads an argument by conversion (read through by-reference);
  // DISP_E_PARAMNOTFOUND when missing, DISP_E_TYPEMISMATCH when it does not convert.
  HRESULT GetLong(std::size_t index, LONG* out) const;
  HRESULT GetFloat(std::size_t index, FLOAT* out) const;
  HRESULT GetDouble(std::size_t index, DOUBLE* out) const;
  HRESULT GetBool(std::size_t index, bool* out) const;
  HRESULT GetWide(std::size_t index, std::u16string* out) const;
  HRESULT GetAnsi(std::size_t index, std::string* out) const;
  HRESULT GetDispatch(std::size_t index, ComPtr<IDispatch>* out) const;
  // Writes an out value through a by-reference argument, converting to the referenced type.
  // DISP_E_TYPEMISMATCH when the argument is not by reference.
  HRESULT SetOut(std::size_t index, const Variant& value);

  VARIANT* PutValue() { return put_value_; }

  // Gives the call's result (ignored when the caller asked for none). Returns S_OK.
  HRESULT Return(const Variant& value);
  HRESULT Return(Variant&& value);
  // Raises an error to the caller: fills EXCEPINFO and returns DISP_E_EXCEPTION.
  HRESULT Raise(std::u16string_view description, SCODE code = E_FAIL,
                std::u16string_view source = {});

private:
  const VARIANT* Resolved(std::size_t index) const;

  WORD kind_;
  std::vector<VARIANT*> args_;
  VARIANT* put_value_;
  VARIANT* result_;
  EXCEPINFO* error_;
};

// One member of an automation object.
template <class Self> struct DispatchMember {
  DISPID id;
  std::u16string_view name;
  WORD kinds; // the DISPATCH_* ways it may be called, or'ed
  unsigned min_args;
  unsigned max_args;
  std::function<HRESULT(Self&, Invocation&)> handler;
};

// What an Invoke is checked against: a member's id and name, the DISPATCH_* ways it may be
// called (or'ed) and how many positional arguments it takes.
struct MemberSignature {
  DISPID id;
  std::u16string_view name;
  WORD kinds;
  unsigned min_args;
  unsigned max_args;
};

// GetIDsOfNames over a list of members: the first name is a member's (case is ignored), the
// rest would be argument names, which members taking arguments by position do not offer.
HRESULT LookUpNames(const std::vector<MemberSignature>& members, LPOLESTR* names, UINT count,
                    DISPID* ids);

// One Invoke of `member` (null when the id is unknown): checks that the kind of call is
// allowed (DISP_E_MEMBERNOTFOUND), that named arguments are only a put's value
// (DISP_E_NONAMEDARGS) and that the count of arguments fits (DISP_E_BADPARAMCOUNT), then runs
// `handler` on the call. `result` is emptied first in every case.
HRESULT InvokeMember(const MemberSignature* member, WORD flags, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* error, UINT* bad_argument,
                     const std::function<HRESULT(Invocation&)>& handler);

// The members of one class of automation object. Invoke finds the member by id and checks
// that the kind of call is allowed (DISP_E_MEMBERNOTFOUND), that named arguments are only a
// put's value (DISP_E_NONAMEDARGS) and that the count of arguments fits
// (DISP_E_BADPARAMCOUNT) before the handler runs. A method may also be called as a get
// (callers of the word processor do this with Item). GetIDsOfNames ignores case.
template <class Self> class DispatchTable {
public:
  DispatchTable(std::initializer_list<DispatchMember<Self>> members) : members_(members) {
    for (const auto& m : members_)
      signatures_.push_back({m.id, m.name, m.kinds, m.min_args, m.max_args});
  }

  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
    return LookUpNames(signatures_, names, count, ids);
  }

  HRESULT Invoke(Self& self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* error, UINT* bad_argument) const {
    const WORD wanted = flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT |
                                 DISPATCH_PROPERTYPUTREF);
    // A get and a put of one property may be separate members with the same id.
    std::size_t found = members_.size();
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].id != id)
        continue;
      if (found == members_.size())
        found = i;
      if (members_[i].kinds & wanted) {
        found = i;
        break;
      }
    }
    if (found == members_.size())
      return InvokeMember(nullptr, flags, params, result, error, bad_argument, nullptr);
    const DispatchMember<Self>& member = members_[found];
    return InvokeMember(&signatures_[found], flags, params, result, error, bad_argument,
                        [&](Invocation& call) { return member.handler(self, call); });
  }

private:
  std::vector<DispatchMember<Self>> members_;
  std::vector<MemberSignature> signatures_;
};

// An automation object whose IDispatch comes from a table. `Dual` is its first interface:
// IDispatch itself, or a dual interface (an IDispatch with methods of its own, reached by
// vtable too). Self provides
//   static const DispatchTable<Self>& Members();   (or DispatchTable<Dual>, see dual_method.h)
// and may list more interfaces (a connection-point container).
template <class Self, class Dual, class... More>
class DualObject : public ComObject<Dual, More...> {
public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count)
      return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info)
      *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return Self::Members().GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* error, UINT* bad_argument) override {
    return Self::Members().Invoke(static_cast<Self&>(*this), id, flags, params, result, error,
                                  bad_argument);
  }
};

// A late-bound-only automation object: IDispatch is its first interface.
template <class Self, class... More> using DispatchObject = DualObject<Self, IDispatch, More...>;

} // namespace veq::com
