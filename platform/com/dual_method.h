// Dual interfaces: one method table serves the vtable and IDispatch::Invoke. Each entry names
// a vtable method of the interface and its dispatch id; Invoke reads the arguments by the
// method's parameter types, calls the method and writes the out values back, so the object
// writes each method once and never unpacks a DISPPARAMS by hand.
//
//   const DispatchTable<IThing>& Thing::Members() {
//     static const DispatchTable<IThing> table{
//         DualMethod<&IThing::Move>(1, u"Move"),
//         DualPropertyGet<&IThing::get_Name>(2, u"Name"),
//         DualPropertyPut<&IThing::put_Name>(2, u"Name"),
//     };
//     return table;
//   }
//
// Parameter types: BSTR, LONG and FLOAT are read in; BSTR*, LONG* and FLOAT* are in/out: the
// caller's value goes in (0 or empty when it has none) and the method's comes back out. An out
// argument must be passed by reference: that is checked before the call, so a wrong argument
// changes nothing (DISP_E_TYPEMISMATCH).
#pragma once

#include "platform/com/dispatch.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace veq::com {

// Turns a failed method into what a late-bound caller gets (an error raised through
// Invocation::Raise, say). Without one the method's HRESULT is returned as it is.
using FailureHandler = HRESULT (*)(Invocation& call, HRESULT failure);

namespace detail {

// How one parameter type is held during a call, read from its argument and written back.
template <class T> struct DualParam;

// Numbers read in.
template <class T, HRESULT (Invocation::*Get)(std::size_t, T*) const> struct DualInNumber {
  using Held = T;
  static constexpr bool kOut = false;
  static HRESULT Read(const Invocation& call, std::size_t index, Held* value) {
    return (call.*Get)(index, value);
  }
  static T Pass(Held& value) { return value; }
};

template <> struct DualParam<LONG> : DualInNumber<LONG, &Invocation::GetLong> {};
template <> struct DualParam<FLOAT> : DualInNumber<FLOAT, &Invocation::GetFloat> {};

template <> struct DualParam<BSTR> {
  using Held = Bstr;
  static constexpr bool kOut = false;
  static HRESULT Read(const Invocation& call, std::size_t index, Held* value) {
    std::u16string text;
    HRESULT hr = call.GetWide(index, &text);
    if (SUCCEEDED(hr))
      *value = Bstr(text);
    return hr;
  }
  static BSTR Pass(Held& value) { return value.Get(); }
};

// In/out numbers: the caller's value when it reads as one, else 0.
template <class T, HRESULT (Invocation::*Get)(std::size_t, T*) const> struct DualOutNumber {
  using Held = T;
  static constexpr bool kOut = true;
  static HRESULT Read(const Invocation& call, std::size_t index, Held* value) {
    *value = 0;
    if (FAILED((call.*Get)(index, value)))
      *value = 0;
    return S_OK;
  }
  static T* Pass(Held& value) { return &value; }
  static Variant Out(const Held& value) { return Variant(value); }
};

template <> struct DualParam<LONG*> : DualOutNumber<LONG, &Invocation::GetLong> {
  static Variant Out(const Held& value) { return Variant(static_cast<int>(value)); }
};
template <> struct DualParam<FLOAT*> : DualOutNumber<FLOAT, &Invocation::GetFloat> {};

// An in/out string the method may free and replace, as a callee of BSTR* does.
struct OwnedBstr {
  OwnedBstr() = default;
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  ~OwnedBstr() { SysFreeString(text); }
  BSTR text = nullptr;
};

template <> struct DualParam<BSTR*> {
  using Held = OwnedBstr;
  static constexpr bool kOut = true;
  static HRESULT Read(const Invocation& call, std::size_t index, Held* value) {
    std::u16string text;
    if (SUCCEEDED(call.GetWide(index, &text)))
      value->text = Bstr(text).Detach();
    return S_OK;
  }
  static BSTR* Pass(Held& value) { return &value.text; }
  static Variant Out(const Held& value) { return Variant(BstrView(value.text)); }
};

template <class Method> struct MethodTraits;
template <class C, class... Args> struct MethodTraits<HRESULT (C::*)(Args...)> {
  using Interface = C;
  using Params = std::tuple<Args...>;
};

template <auto Method> using InterfaceOf = typename MethodTraits<decltype(Method)>::Interface;
template <auto Method>
using OnlyParam =
    DualParam<std::tuple_element_t<0, typename MethodTraits<decltype(Method)>::Params>>;

inline HRESULT Failed(Invocation& call, HRESULT failure, FailureHandler on_failure) {
  return on_failure ? on_failure(call, failure) : failure;
}

template <class C, class... Args, std::size_t... I>
HRESULT CallMethod(C& object, HRESULT (C::*method)(Args...), Invocation& call,
                   FailureHandler on_failure, std::index_sequence<I...>) {
  if (!((!DualParam<Args>::kOut || (call.Arg(I).vt & VT_BYREF)) && ...))
    return DISP_E_TYPEMISMATCH;
  [[maybe_unused]] std::tuple<typename DualParam<Args>::Held...> held;
  HRESULT hr = S_OK;
  ((hr = SUCCEEDED(hr) ? DualParam<Args>::Read(call, I, &std::get<I>(held)) : hr), ...);
  if (FAILED(hr))
    return hr;
  hr = (object.*method)(DualParam<Args>::Pass(std::get<I>(held))...);
  if (FAILED(hr))
    return Failed(call, hr, on_failure);
  HRESULT written = S_OK;
  [[maybe_unused]] auto write = [&](auto param, std::size_t index, const auto& value) {
    using Param = typename decltype(param)::type;
    if constexpr (Param::kOut) {
      if (SUCCEEDED(written))
        written = call.SetOut(index, Param::Out(value));
    }
  };
  (write(std::type_identity<DualParam<Args>>{}, I, std::get<I>(held)), ...);
  return FAILED(written) ? written : hr;
}

template <auto Getter>
HRESULT CallGetter(InterfaceOf<Getter>& self, Invocation& call, FailureHandler on_failure) {
  typename OnlyParam<Getter>::Held value{};
  HRESULT hr = (self.*Getter)(OnlyParam<Getter>::Pass(value));
  if (FAILED(hr))
    return Failed(call, hr, on_failure);
  return call.Return(OnlyParam<Getter>::Out(value));
}

template <auto Putter>
HRESULT CallPutter(InterfaceOf<Putter>& self, Invocation& call, FailureHandler on_failure) {
  // The value is read as the one argument of a call of its own.
  Invocation value(DISPATCH_METHOD, {call.PutValue()}, nullptr, nullptr, nullptr);
  typename OnlyParam<Putter>::Held held{};
  HRESULT hr = OnlyParam<Putter>::Read(value, 0, &held);
  if (FAILED(hr))
    return hr;
  hr = (self.*Putter)(OnlyParam<Putter>::Pass(held));
  return FAILED(hr) ? Failed(call, hr, on_failure) : hr;
}

} // namespace detail

// A method of the dual interface, called by its dispatch id.
template <auto Method>
DispatchMember<detail::InterfaceOf<Method>> DualMethod(DISPID id, std::u16string_view name,
                                                       FailureHandler on_failure = nullptr) {
  constexpr unsigned count =
      std::tuple_size_v<typename detail::MethodTraits<decltype(Method)>::Params>;
  return {id,
          name,
          DISPATCH_METHOD,
          count,
          count,
          [on_failure](detail::InterfaceOf<Method>& self, Invocation& call) {
            return detail::CallMethod(self, Method, call, on_failure,
                                      std::make_index_sequence<count>());
          }};
}

// A property get whose one parameter is the value's out slot (get_Name(BSTR*), LONG*, ...).
template <auto Getter>
DispatchMember<detail::InterfaceOf<Getter>> DualPropertyGet(DISPID id, std::u16string_view name,
                                                            FailureHandler on_failure = nullptr) {
  return {id, name, DISPATCH_PROPERTYGET, 0, 0, [on_failure](auto& self, Invocation& call) {
            return detail::CallGetter<Getter>(self, call, on_failure);
          }};
}

// A property put whose one parameter is the new value (put_Name(BSTR), LONG, ...).
template <auto Putter>
DispatchMember<detail::InterfaceOf<Putter>> DualPropertyPut(DISPID id, std::u16string_view name,
                                                            FailureHandler on_failure = nullptr) {
  return {id, name, DISPATCH_PROPERTYPUT, 0, 0, [on_failure](auto& self, Invocation& call) {
            return detail::CallPutter<Putter>(self, call, on_failure);
          }};
}

} // namespace veq::com
